#include "Clipboard.h"

#include "EnvironmentSource.h"
#include "MessageBoxUi.h"

#include "environment/EnvironmentMgr.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMimeData>
#include <QtConcurrent>

namespace {

// Runs on the pool with a copy of the clipboard's image data taken on the
// GUI thread, so the clipboard's own MIME object is never read there.
QImage decodeClipboardImage(const QVariant &imageData)
{
    if (!imageData.isValid())
        return QImage();
    const QImage image = imageData.canConvert<QImage>() ? imageData.value<QImage>() : QImage();
    return image.isNull() ? QImage() : image;
}

} // namespace

Clipboard::Clipboard(const EnvironmentSource *environment, MessageBoxUi *ui)
    : m_clipboard(QGuiApplication::clipboard())
    , m_environment(environment)
    , m_ui(ui)
{
    if (m_clipboard) {
        updateHasImage();
        connect(m_clipboard, &QClipboard::dataChanged, this, &Clipboard::updateHasImage);
    }
    connect(&m_imageWatcher, &QFutureWatcher<QImage>::finished, this,
            &Clipboard::saveClipboardImgToTempFileFinished);
}

void Clipboard::updateHasImage()
{
    const QMimeData *mime = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!mime)
        return;
    const bool has = mime->hasImage();
    if (has == m_hasImage)
        return;
    m_hasImage = has;
    emit hasImageChanged();
}

void Clipboard::setText(QString text)
{
    text.replace(QChar(0x2028), QChar(0x000A));
    if (m_clipboard)
        m_clipboard->setText(text, QClipboard::Clipboard);
}

void Clipboard::clipboardImagePaste()
{
    if (m_hasImage && m_msgInputFocus)
        pasteClipboardImage();
}

void Clipboard::setMsgInputFocus(bool msgInputFocus)
{
    m_msgInputFocus = msgInputFocus;
    emit msgInputFocusChanged();
}

QString Clipboard::text()
{
    return m_clipboard ? m_clipboard->text(QClipboard::Clipboard) : QString();
}

void Clipboard::clear() const
{
    if (m_clipboard)
        m_clipboard->clear(QClipboard::Clipboard);
}

int Clipboard::clipboardSize() const
{
    return m_clipboard ? int(m_clipboard->text(QClipboard::Clipboard).size()) : 0;
}

QString Clipboard::getClipboardPlainText()
{
    return text();
}

void Clipboard::copyPreviewableImageToClipboard(QImage image)
{
    if (image.width() == 0 || image.height() == 0) {
        qDebug() << "an empty QImage was not copied to the clipboard";
        return;
    }
    if (m_clipboard)
        m_clipboard->setImage(image, QClipboard::Clipboard);
}

bool Clipboard::trustedFormatsEnforced() const
{
    const EnvironmentMgr *env = m_environment->environmentMgr();
    return env->tdfEnabled() && env->enforceTdfFiles();
}

void Clipboard::refuseUntrustedPaste()
{
    if (!m_ui)
        return;
    const QJsonObject json{{QStringLiteral("errorCode"), QStringLiteral("NON_TDF_FILE_ATTEMPT")}};
    m_ui->showMessageBox(tr("This chat only supports trusted data formats."), tr("File type cannot be sent"),
                         QStringList(), false, json);
}

void Clipboard::pasteClipboardImage()
{
    if (!m_environment || !m_environment->environmentMgr())
        return;
    if (trustedFormatsEnforced()) {
        refuseUntrustedPaste();
        return;
    }
    const QMimeData *mime = m_clipboard ? m_clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    const QVariant imageData = (mime && mime->hasImage()) ? mime->imageData() : QVariant();
    m_imageFuture = QtConcurrent::run(QThreadPool::globalInstance(), decodeClipboardImage, imageData);
    // The newest job wins: the watcher drops the earlier one.
    m_imageWatcher.setFuture(m_imageFuture);
}

void Clipboard::saveClipboardImgToTempFileFinished()
{
    m_imageFuture.waitForFinished();
    m_pastedImage = m_imageFuture.resultCount() > 0 ? m_imageFuture.result() : QImage();
    emit clipboardImageContentsSavedToFile(m_pastedImage);
}
