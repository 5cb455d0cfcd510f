import QtQuick

// The Image of every control and screen: a source that fails to load is
// reported to the branding object, which keeps the list for the log.
Image {
    id: image

    onStatusChanged: {
        if (status === Image.Error)
            branding.addErrorLoadedImage(String(source))
    }
}
