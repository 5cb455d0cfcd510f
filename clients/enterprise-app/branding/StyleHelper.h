#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// Hands one named button style of the style file to QML as a map. All
// helpers share one style table, read from the file once per process.
class StyleHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString styleName READ styleName WRITE setStyleName NOTIFY styleNameChanged)
    Q_PROPERTY(QVariantMap styleHelper READ styleHelper WRITE setStyleHelper NOTIFY styleHelperChanged)

public:
    explicit StyleHelper(QObject *parent = nullptr);

    QString styleName() const { return m_styleName; }
    QVariantMap styleHelper() const { return m_styleHelper; }

    // The file the style table is read from.
    static QString styleFile();
    // Empties the shared table so that the next helper reads the file again
    // (tests only).
    static void resetStyleTableForTest();

public slots:
    void setStyleName(const QString &styleName);
    void setStyleHelper(const QVariantMap &styleHelper);

signals:
    void styleNameChanged();
    void styleHelperChanged();

private:
    static void initJsonExtraction();

    QString m_styleName;
    QVariantMap m_styleHelper;
};
