#include "SwitchState.h"

SwitchState::SwitchState(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void SwitchState::setChecked(bool checked)
{
    if (checked == m_checked)
        return;
    m_checked = checked;
    emit checkedChanged();
}

void SwitchState::toggle()
{
    m_checked = !m_checked;
    emit checkedChanged();
}
