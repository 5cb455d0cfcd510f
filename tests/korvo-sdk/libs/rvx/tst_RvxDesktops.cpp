// Desktop enumeration on a virtual X display: the test opens its own
// top-level windows and checks which of them the library offers for sharing.
#include "RVX.h"
#include "RvxTestInit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

struct Listed
{
    uint64_t id;
    QByteArray name;
    QImage thumbnail;
};

QList<Listed> enumerate(bool windows)
{
    RVXDesktopEntry *entries = nullptr;
    int32_t count = 0;
    QList<Listed> listed;
    if (RVXAVDesktopEnumerate(&entries, &count, windows) != 0)
        return listed;
    for (int32_t i = 0; i < count; ++i) {
        const RVXDesktopEntry &e = entries[i];
        QImage image;
        if (e.pixels)
            image = QImage(e.pixels, e.width, e.height, e.width * 4, QImage::Format_RGB32).copy();
        listed.append({e.id, QByteArray(e.name), image});
    }
    RVXAVDesktopEnumerateFree(&entries, &count);
    return listed;
}

const Listed *find(const QList<Listed> &listed, const QByteArray &name)
{
    for (const Listed &entry : listed)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

// A bare X client: windows are made exactly as the case needs them (titled
// or not, mapped or not, override-redirect), which a toolkit would hide.
class XClient
{
public:
    XClient()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(m_c))
            m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
    }
    ~XClient() { xcb_disconnect(m_c); }
    bool ok() const { return m_screen != nullptr; }
    xcb_window_t root() const { return m_screen->root; }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    xcb_window_t window(QRect geometry, uint32_t rgb, bool overrideRedirect)
    {
        const xcb_window_t w = xcb_generate_id(m_c);
        const uint32_t values[] = {rgb, overrideRedirect ? 1u : 0u};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, root(), int16_t(geometry.x()), int16_t(geometry.y()),
                          uint16_t(geometry.width()), uint16_t(geometry.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          m_screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        return w;
    }
    void setUtf8Title(xcb_window_t w, const QByteArray &title)
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            uint32_t(title.size()), title.constData());
    }
    void setLatin1Title(xcb_window_t w, const QByteArray &title)
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(title.size()), title.constData());
    }
    void setClientList(const QList<xcb_window_t> &windows)
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, root(), atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                            uint32_t(windows.size()), windows.constData());
    }
    void removeClientList() { xcb_delete_property(m_c, root(), atom("_NET_CLIENT_LIST")); }
    void map(xcb_window_t w) { xcb_map_window(m_c, w); }
    void destroy(xcb_window_t w) { xcb_destroy_window(m_c, w); }
    // A round trip: everything sent before is done once it answers.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    xcb_connection_t *m_c = nullptr;
    xcb_screen_t *m_screen = nullptr;
};

bool colourNear(QRgb pixel, QRgb expected)
{
    return qAbs(qRed(pixel) - qRed(expected)) <= 2 && qAbs(qGreen(pixel) - qGreen(expected)) <= 2
        && qAbs(qBlue(pixel) - qBlue(expected)) <= 2;
}

} // namespace

class tst_RvxDesktops : public QObject
{
    Q_OBJECT

private:
    XClient m_x;
    QList<xcb_window_t> m_made;
    xcb_window_t m_shown = 0;
    xcb_window_t m_legacy = 0;
    xcb_window_t m_edge = 0;
    xcb_window_t m_hidden = 0;

    xcb_window_t make(QRect geometry, uint32_t rgb, const QByteArray &utf8Title, bool mapped, bool overrideRedirect = false)
    {
        const xcb_window_t w = m_x.window(geometry, rgb, overrideRedirect);
        if (!utf8Title.isEmpty())
            m_x.setUtf8Title(w, utf8Title);
        if (mapped)
            m_x.map(w);
        m_made.append(w);
        return w;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_x.ok(), "needs an X display (run under xvfb-run)");
        m_shown = make(QRect(40, 40, 320, 180), 0x3060c0, QByteArray("korvo-probe-shown \xc3\xbc"), true);
        m_edge = make(QRect(-100, 300, 240, 120), 0xc06030, "korvo-probe-edge", true);
        m_hidden = make(QRect(400, 40, 100, 100), 0x00ff00, "korvo-probe-hidden", false);
        make(QRect(400, 200, 100, 100), 0xffffff, "korvo-probe-popup", true, true);
        make(QRect(520, 200, 100, 100), 0x808080, QByteArray(), true);
        m_legacy = m_x.window(QRect(520, 40, 100, 100), 0x202020, false);
        m_x.setLatin1Title(m_legacy, "korvo-probe-legacy");
        m_x.map(m_legacy);
        m_made.append(m_legacy);
        m_x.sync();
    }
    void cleanupTestCase()
    {
        for (xcb_window_t w : m_made)
            m_x.destroy(w);
        m_x.sync();
    }
    void init()
    {
        QCOMPARE(rvxtest::initialize("u"), 0);
    }
    void cleanup() { RVXShutdown(); }

    // Without a window manager the top-level windows are the root's
    // children: only mapped, titled, ordinary ones are offered.
    void offersShareableWindows_data()
    {
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<bool>("listed");
        QTest::newRow("mapped, UTF-8 title") << QByteArray("korvo-probe-shown \xc3\xbc") << true;
        QTest::newRow("old-style title") << QByteArray("korvo-probe-legacy") << true;
        QTest::newRow("partly off screen") << QByteArray("korvo-probe-edge") << true;
        QTest::newRow("never mapped") << QByteArray("korvo-probe-hidden") << false;
        QTest::newRow("override-redirect") << QByteArray("korvo-probe-popup") << false;
    }
    void offersShareableWindows()
    {
        QFETCH(QByteArray, title);
        QFETCH(bool, listed);
        const QList<Listed> windows = enumerate(true);
        QVERIFY(!windows.isEmpty());
        QCOMPARE(find(windows, title) != nullptr, listed);
        for (const Listed &window : windows)
            QVERIFY2(!window.name.isEmpty(), "an untitled window was offered");
    }

    // The id is the X window id (what screen capture grabs), and the
    // thumbnail shows the window's own pixels, shrunk into 160x90.
    void windowEntryCarriesIdAndThumbnail()
    {
        const QList<Listed> windows = enumerate(true);
        const Listed *shown = find(windows, QByteArray("korvo-probe-shown \xc3\xbc"));
        QVERIFY(shown);
        QCOMPARE(shown->id, uint64_t(m_shown));
        QCOMPARE(shown->thumbnail.size(), QSize(160, 90));
        QVERIFY(colourNear(shown->thumbnail.pixel(80, 45), 0x3060c0));

        // Only the on-screen 140x120 of the edge window can be read.
        const Listed *edge = find(windows, "korvo-probe-edge");
        QVERIFY(edge);
        QCOMPARE(edge->id, uint64_t(m_edge));
        QCOMPARE(edge->thumbnail.size(), QSize(105, 90));
        QVERIFY(colourNear(edge->thumbnail.pixel(50, 45), 0xc06030));
    }

    // With a window manager running, its list of managed windows decides;
    // a listed window still has to be mapped.
    void followsTheWindowManagersList()
    {
        m_x.setClientList({m_shown, m_hidden});
        m_x.sync();
        const QList<Listed> windows = enumerate(true);
        m_x.removeClientList();
        m_x.sync();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.first().id, uint64_t(m_shown));
    }

    void screensStayScreens()
    {
        const QList<Listed> screens = enumerate(false);
        QCOMPARE(screens.size(), QGuiApplication::screens().size());
        QCOMPARE(screens.first().id, uint64_t(0));
        QCOMPARE(screens.first().name, QGuiApplication::screens().first()->name().toUtf8());
        QVERIFY(find(screens, "korvo-probe-legacy") == nullptr);
    }

    // Without an X display no window can be listed: the screens are offered.
    void noDisplayListsTheScreens()
    {
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        const QList<Listed> listed = enumerate(true);
        qputenv("DISPLAY", display);
        QCOMPARE(listed.size(), QGuiApplication::screens().size());
        QVERIFY(find(listed, "korvo-probe-legacy") == nullptr);
    }
};

QTEST_MAIN(tst_RvxDesktops)
#include "tst_RvxDesktops.moc"
