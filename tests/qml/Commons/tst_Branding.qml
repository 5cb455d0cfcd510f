import QtQuick
import QtTest
import "qrc:/qml/Commons"

TestCase {
    name: "Branding"

    function cleanup() {
        qmlTestHost.reset()
    }

    function publishedNames() {
        var names = []
        var all = qmlTestHost.propertyNames(Branding)
        for (var i = 0; i < all.length; ++i) {
            var key = all[i]
            if (/^(palette_|images_|copy_|links_)/.test(key) || key === "coachMarkFileName")
                names.push(key)
        }
        return names
    }

    function test_everyNameMatchesTheNativeObject() {
        var names = publishedNames()
        compare(names.length, 135 + 1 + 27 + 21 + 17 + 1)
        for (var i = 0; i < names.length; ++i) {
            var name = names[i]
            if (name === "images_stdCheckMark")
                continue
            verify(branding[name] !== undefined, name)
            compare(Branding[name], branding[name], name)
        }
        compare(Branding.images_stdCheckMark, "icon_check_mark_orange")
        compare(Branding.palette_url, "#007aff")
        compare(Branding.palette.build.whiteLabelBuild, false)
    }

    function test_themeLoadReachesBindings() {
        compare(Branding.palette_gbl_s1, "#f39200")
        branding.loadDefaultLightTheme()
        compare(Branding.palette_gbl_s1, "#28546C")
        compare(Branding.palette_cal_p1, "")
        compare(Branding.palette.rgs.s1, "#28546C")
    }
}
