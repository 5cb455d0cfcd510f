#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>

class EnvironmentSource;
class MessageBoxUi;
class QClipboard;

// Gives the QML screens the system clipboard: texts, images, whether it
// holds an image, and pasting a clipboard image as a file.
class Clipboard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY hasImageChanged)
    Q_PROPERTY(bool msgInputFocus READ msgInputFocus WRITE setMsgInputFocus NOTIFY msgInputFocusChanged)

public:
    // Both not owned, may be null: no policy (pastes do nothing), no box.
    explicit Clipboard(const EnvironmentSource *environment = nullptr, MessageBoxUi *ui = nullptr);

    bool hasImage() const { return m_hasImage; }
    bool msgInputFocus() const { return m_msgInputFocus; }

    Q_INVOKABLE QString text();
    Q_INVOKABLE void clear() const;
    Q_INVOKABLE int clipboardSize() const;
    Q_INVOKABLE QString getClipboardPlainText();
    Q_INVOKABLE void pasteClipboardImage();
    Q_INVOKABLE void copyPreviewableImageToClipboard(QImage image);

signals:
    void hasImageChanged();
    void clipboardImageContentsSavedToFile(QImage clipboardImage);
    void msgInputFocusChanged();

public slots:
    void setText(QString text);
    void clipboardImagePaste();
    void setMsgInputFocus(bool msgInputFocus);

private slots:
    void saveClipboardImgToTempFileFinished();

private:
    void updateHasImage();
    bool trustedFormatsEnforced() const;
    void refuseUntrustedPaste();

    QClipboard *m_clipboard = nullptr;
    bool m_hasImage = false;
    bool m_msgInputFocus = false;
    QFutureWatcher<QImage> m_imageWatcher;
    QFuture<QImage> m_imageFuture;
    QImage m_pastedImage;
    const EnvironmentSource *m_environment;
    MessageBoxUi *m_ui;
};
