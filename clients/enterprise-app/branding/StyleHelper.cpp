#include "StyleHelper.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace {

// One table for the process, filled and read on the GUI thread only.
QVariantMap &styleTable()
{
    static QVariantMap table;
    return table;
}

} // namespace

StyleHelper::StyleHelper(QObject *parent)
    : QObject(parent)
    , m_styleName(QStringLiteral("Normal"))
{
    if (styleTable().isEmpty())
        initJsonExtraction();
    m_styleHelper = styleTable().value(m_styleName).toMap();
}

QString StyleHelper::styleFile()
{
    return QStringLiteral(":/products/VizadOdi/styles.json");
}

void StyleHelper::resetStyleTableForTest()
{
    styleTable().clear();
}

void StyleHelper::initJsonExtraction()
{
    QFile file(styleFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    styleTable() = QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
    qDebug() << "StyleHelper::initJsonExtraction" << " : styles.json file Extracted successfully. ";
}

void StyleHelper::setStyleName(const QString &styleName)
{
    m_styleName = styleName;
    m_styleHelper = styleTable().value(styleName).toMap();
    emit styleHelperChanged();
    emit styleNameChanged();
}

void StyleHelper::setStyleHelper(const QVariantMap &styleHelper)
{
    m_styleHelper = styleHelper;
    emit styleHelperChanged();
}
