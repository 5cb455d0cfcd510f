#!/usr/bin/env python3
"""Writes the per-edition data files under products/ and the simple logos.

Run by hand (/usr/bin/python3 products/make_products.py) after changing a
table below; the outputs are committed. Link hosts are placeholders on the
reserved example domain; the logos are plain geometric drawings.
"""
import collections
import json
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
EDITIONS = ["VizadOdi", "UvoKorvoGov", "UvoKorvoGovOzk", "KorvoEnterprise"]
AREAS = collections.OrderedDict([
    ("gbl", (16, 3, 4)), ("cal", (8, 3, 7)), ("cht", (8, 3, 5)), ("hdr", (8, 3, 4)),
    ("ftr", (10, 3, 4)), ("nav", (8, 3, 4)), ("rgs", (8, 3, 4)), ("snv", (9, 3, 4)),
])
NEUTRALS = ["#000000", "#ffffff", "#3b3b3b", "#6c6c6c", "#9a9a9a", "#cdcdcd", "#e6e6e6", "#f4f4f4"]
ACCENTS = ["#f39200", "#ba6400", "#ffc346"]
ALERTS = ["#d0021b", "#24d321", "#fff5e6", "#ffebcc"]
FURTHER = {
    "gbl": {"p9": "#007bff", "p10": "#fafafa", "p11": "#49454f", "p12": "#e5e5e5",
            "p13": "#c4c4c4", "p14": "#1F47CD", "p15": "#E3F4FF", "p16": "#595959"},
    "cal": {"u5": "#c2000a", "u6": "#f69695", "u7": "#6cc463"},
    "cht": {"u5": "#bb0016"},
    "ftr": {"p9": "#1f47cd", "p10": "#ededed"},
    "snv": {"p9": "#ffffff"},
}


def default_palette(enterprise):
    palette = collections.OrderedDict()
    for area, (pn, sn, un) in AREAS.items():
        colours = collections.OrderedDict()
        for i in range(pn):
            key = "p%d" % (i + 1)
            colours[key] = NEUTRALS[i] if i < 8 else FURTHER[area][key]
        for i in range(sn):
            colours["s%d" % (i + 1)] = ACCENTS[i]
        for i in range(un):
            key = "u%d" % (i + 1)
            colours[key] = ALERTS[i] if i < 4 else FURTHER[area][key]
        if area == "cal":
            colours["p1"] = "#242424"
            colours["u3"] = "#ffffff"
        if area == "snv":
            colours["s2"] = "#000000"
            colours["s3"] = "#ffffff"
        if enterprise and area == "gbl":
            for key in ("p14", "p15", "p16"):
                del colours[key]
        palette[area] = colours
    return palette


def test_palette():
    palette = collections.OrderedDict()
    for area in AREAS:
        if area == "cal":
            continue
        colours = collections.OrderedDict()
        for i, c in enumerate(["#3D1255", "#D4C66A", "#002200", "#004400", "#116811",
                               "#2d882d", "#55aa55", "#88cc88"]):
            colours["p%d" % (i + 1)] = c
        if area == "snv":
            colours["p9"] = "#D4C66A"
        for i, c in enumerate(["#28546C", "#113B51", "#6F90A2"]):
            colours["s%d" % (i + 1)] = c
        for i, c in enumerate(["#801515", "#645092", "#407F7F", "#FFAAAA"]):
            colours["u%d" % (i + 1)] = c
        palette[area] = colours
    return palette


ICON_KEYS = ["ic_checkmark", "ic_start", "ic_timer_grey", "ic_address_book",
             "ic_art_close_white_8x8", "ic_bor_grey", "ic_search_grey", "ic_back",
             "ic_block_user", "ic_notifications_grey", "ic_crown_grey", "ic_cell_open",
             "ic_local_phone_black_24_px", "ic_local_phone_down_28_x_24"]


def images(edition, test=False):
    enterprise = edition == "KorvoEnterprise"
    img = collections.OrderedDict()
    img["drawerBackArrowImgSrc"] = "ic_back"
    if not enterprise:
        img["ic_mobile"] = "ic-mobile-idconnect"
    img["ic_select_network"] = "ic-select-network"
    for key in ICON_KEYS:
        img[key] = key
    img["ic_add_device"] = "ic-add-device"
    if enterprise:
        img["legacyLogo"] = "qrc:/products/KorvoEnterprise/sidenavlogo-ent.png"
        img["logo"] = "qrc:///products/KorvoEnterprise/logo-korvo-ent.png"
        img["background"] = "qrc:///products/KorvoEnterprise/ic-image-ent-bg.png"
    else:
        img["legacyLogo"] = "qrc:/products/%s/sidenav-logo-korvo-pro.png" % edition
        img["logo"] = "qrc:///products/%s/logo-korvo-pro-black.png" % edition
        if not test:
            img["uvoLogo"] = "qrc:///products/%s/uvo-korvo-black.png" % edition
        img["background"] = "qrc:///products/%s/ic-image-pro-new.png" % edition
    img["backgroundLight"] = "qrc:///images/korvo_background_light_matrix.png"
    if enterprise:
        img["systray_mac"] = img["systray_win"] = img["systray_linux"] = ":/images/icon_enterprise_systray.png"
    else:
        img["systray_mac"] = ":/images/icon_korvo_systray_mac_1x.png"
        img["systray_win"] = ":/images/icon_korvo_systray_windows_1x.png"
        img["systray_linux"] = {
            "VizadOdi": ":/images/icon_korvo_systray_windows_1x.png",
            "UvoKorvoGov": ":/products/UvoKorvoGov/UvoKorvoGov.png",
            "UvoKorvoGovOzk": ":/products/UvoKorvoGovOzk/UvoKorvoGovOzk.png",
        }[edition]
    return img


SITE = "https://www.example.com"
SUPPORT = "https://support.example.com"
CLOUD = "https://cloud.example.net"


def links(edition, test=False):
    enterprise = edition == "KorvoEnterprise"
    l = collections.OrderedDict()
    if test:
        l["privacyPolicyURL"] = SITE + "/privacy#hosted"
    elif enterprise:
        l["privacyPolicyURL"] = SITE + "/privacy"
    else:
        l["privacyPolicyURL"] = CLOUD + "/privacy-notice"
    l["legalURL"] = SITE + "/open-terms"
    if test:
        l["termsOfUseURL"] = SITE + "/terms#hosted"
    elif enterprise:
        l["termsOfUseURL"] = SITE + "/terms"
    else:
        l["termsOfUseURL"] = CLOUD + "/customer-agreement"
    l["questionsURL"] = SITE + ("/compliance" if enterprise else "/hosted")
    l["downloadURL"] = SITE + "/download"
    l["supportURL"] = SUPPORT + "/"
    l["products"] = SITE + "/teams"
    l["signupURL"] = "" if enterprise else "https://console.example.com/signup/hosted"
    l["salesEmail"] = "sales@example.com"
    l["faqURL"] = SUPPORT + "/faq" if enterprise else CLOUD + "/faq"
    l["keyboardShortcutInstructionsURL"] = SUPPORT + "/articles/keyboard-shortcuts"
    l["verificationLearnMoreUrl"] = SUPPORT + "/articles/key-verification"
    if test:
        return l
    l["devicesyncLearnMoreUrl"] = SUPPORT + "/articles/device-sync"
    l["complianceLearnMoreUrl"] = SUPPORT + "/articles/compliance-networks"
    if edition in ("VizadOdi", "UvoKorvoGov"):
        l["korvoTermsOfUseURL"] = SITE + "/terms"
        l["korvoPrivacyPolicyURL"] = SITE + "/privacy/hosted"
    l["guestUsersLearnMoreUrl"] = CLOUD + "/docs/guest-access"
    return l


def theme(edition, test=False):
    doc = test_palette() if test else default_palette(edition == "KorvoEnterprise")
    doc["images"] = images(edition, test)
    doc["links"] = links(edition, test)
    doc["build"] = collections.OrderedDict([
        ("whiteLabelBuild", False), ("rgsSSOCompanyId", ""),
        ("rgsSSOFlowSupported", True), ("rgsNativeFlowSupported", True)])
    doc["extras"] = collections.OrderedDict([
        ("invertSplaceScreenColors", True), ("tileWelcomeScreenBackground", True)])
    return doc


STYLE_KEYS = ["minRectWidth", "mainRectHeight", "mainRectColor", "mainRectRadius",
              "btnBorderColor", "opacity", "btnFontSize", "btnTextColor", "fontUnderline",
              "btnLabelTextSpacing", "fontColor", "textMargin", "btnMargin", "iconHeight",
              "iconWidth", "borderWidth", "primary", "innerRectColor"]
# name: minRectWidth, mainRectHeight, mainRectRadius, btnFontSize, textMargin,
#       btnMargin, iconWidth, iconHeight, primary, fontUnderline
SIZES = [
    ("standardLargePrimary", 335, 44, 4, 14, 10, 10, 18, 15, 1, False),
    ("standardLargeSecondary", 335, 44, 4, 14, 10, 10, 18, 15, 1, False),
    ("standardMedPrimary", 140, 32, 4, 14, 10, 10, 18, 15, 1, False),
    ("standardSmallPrimary", 80, 22, 4, 11, 10, 10, 18, 15, 1, False),
    ("standardLarge", 335, 44, 4, 14, 10, 10, 18, 15, 0, False),
    ("standardMed", 140, 32, 4, 14, 10, 10, 18, 15, 0, False),
    ("standardSmall", 80, 22, 4, 11, 10, 10, 18, 15, 0, False),
    ("NormalPrimary", 100, 30, 0, 13, 30, 10, 18, 15, 1, False),
    ("LargePrimary", 120, 40, 0, 15, 40, 10, 18, 15, 1, False),
    ("LoginPrimary", 360, 40, 0, 18, 40, 10, 18, 15, 1, False),
    ("VideoPrimary", 300, 40, 0, 18, 40, 10, 18, 15, 1, False),
    ("TextButtonPrimary", 50, 22, 0, 14, 10, 10, 18, 15, 1, False),
    ("Normal", 100, 30, 0, 13, 30, 10, 18, 15, 0, False),
    ("Large", 120, 40, 0, 15, 40, 10, 18, 15, 0, False),
    ("Login", 360, 40, 0, 18, 40, 10, 18, 15, 0, False),
    ("Video", 300, 40, 0, 18, 40, 10, 18, 15, 0, False),
    ("TextButton", 50, 22, 0, 14, 10, 10, 18, 15, 0, False),
    ("BlueTextButton", 50, 22, 4, 14, 4, 0, 0, 0, 0, True),
    ("BackButton", 50, 24, 4, 14, 5, 5, 24, 24, 0, False),
    ("standardMedPrimaryCompact", 120, 32, 4, 14, 10, 10, 18, 15, 1, False),
    ("standardMedCompact", 120, 32, 4, 14, 10, 10, 18, 15, 0, False),
    ("ssoButton", 328, 40, 32, 14, 10, 10, 18, 15, 0, False),
    ("toastButton", 120, 40, 32, 14, 10, 10, 16, 16, 0, False),
    ("complianceContinue", 328, 36, 4, 14, 10, 10, 18, 15, 1, False),
]
T = "transparent"
PRIMARY = (["#cdcdcd", "#f39200"], ["#ffffff", "#000000"], ["#000000", "#ffffff"],
           [0, 0.24, 0.32, 0.08], [0, 2, 0, 0], ["#cdcdcd", "#f39200"], ["#000000", "#f39200"])
# name: mainRectColor, fontColor, innerRectColor, opacity, borderWidth, btnBorderColor, btnTextColor
COLOURS = {
    "standardLargePrimary": PRIMARY,
    "standardLargeSecondary": (["#ffffff", "#ffffff"], ["#ffffff", "#000000"], ["#000000", "#9a9a9a"],
                               [0, 0.24, 0.32, 0.08], [1, 1, 1, 1], ["#ffffff", "#ffffff"], ["#000000", "#ffffff"]),
    "standardMedPrimary": PRIMARY,
    "standardSmallPrimary": PRIMARY,
    "standardLarge": ([T, T], ["#ffffff", "#000000"], ["#000000", "#ffffff"], [0, 0.12, 0.12, 0.04],
                      [1, 1, 1, 1], ["#cdcdcd", "#e6e6e6"], ["#000000", "#f39200"]),
    "standardMed": ([T, T], ["#ffffff", "#000000"], ["#000000", "#ffffff"], [0, 0.12, 0.12, 0.04],
                    [1, 2, 1, 1], ["#cdcdcd", "#e6e6e6"], ["#000000", "#f39200"]),
    "standardSmall": ([T, T], ["#ffffff", "#000000"], ["#000000", "#ffffff"], [0, 0.12, 0.12, 0.04],
                      [1, 2, 1, 1], ["#cdcdcd", "#e6e6e6"], ["#000000", "#f39200"]),
    "NormalPrimary": (["#e6e6e6", "#f39200"], ["#cdcdcd", "#000000"], ["#000000", "#ffffff"], [0, 0, 0, 0],
                      [1.1, 1.1, 1.1, 2.1], ["#cdcdcd", "#f39200"], ["#000000", "#f39200"]),
    "TextButtonPrimary": (["#e6e6e6", "#f39200"], ["#cdcdcd", "#000000"], ["#000000", "#ffffff"], [0, 0, 0, 0],
                          [0, 1, 1, 0], ["#cdcdcd", "#f39200"], ["#000000", "#f39200"]),
    "Normal": ([T, "#9a9a9a"], ["#cdcdcd", "#000000"], ["#000000", "#ffffff"], [0, 0, 0, 0],
               [1.1, 1.1, 1.1, 2.1], ["#cdcdcd", "#9a9a9a"], ["#000000", "#f39200"]),
    "TextButton": ([T, T], ["#cdcdcd", "#000000"], ["#000000", "#ffffff"], [0, 0, 0, 0],
                   [0, 1, 1, 0], ["#cdcdcd", "#9a9a9a"], ["#000000", "#f39200"]),
    "BlueTextButton": ([T, "#E3F4FF"], ["#cdcdcd", "#007BFF"], ["#000000", "#ffffff"], [0, 0, 0, 0],
                       [0, 0, 0, 0], ["#1F47CD", "#1F47CD"], ["#cdcdcd", "#007BFF"]),
    "BackButton": ([T, T], ["#cdcdcd", "#000000"], ["#000000", "#ffffff"], [0, 0, 0, 0],
                   [0, 1, 1, 0], ["#1F47CD", "#1F47CD"], ["#000000", "#f39200"]),
    "standardMedPrimaryCompact": PRIMARY,
    "standardMedCompact": ([T, T], ["#ffffff", "#000000"], ["#000000", "#ffffff"], [0, 0.12, 0.12, 0.04],
                           [1, 2, 1, 1], ["#cdcdcd", "#e6e6e6"], ["#000000", "#f39200"]),
    "ssoButton": (["#FBDEB1", "#FBDEB1"], ["#D94D00", "#D94D00"], ["#ffffff", "#ffffff"],
                  [0, 0.24, 0.32, 0.08], [0, 2, 0, 0], ["#000000", "#000000"], ["#D94D00", "#D94D00"]),
    "complianceContinue": (["#cdcdcd", "#f39200"], ["#000000", "#000000"], ["#000000", "#ffffff"],
                           [0, 0.24, 0.32, 0.08], [0, 2, 0, 0], ["#cdcdcd", "#f39200"], ["#000000", "#f39200"]),
}
LARGE_BORDER = [2.1, 2.1, 2.1, 3.1]
for name in ("LargePrimary", "LoginPrimary", "VideoPrimary"):
    COLOURS[name] = (["#e6e6e6", "#f39200"], ["#cdcdcd", "#000000"], ["#000000", "#ffffff"], [0, 0, 0, 0],
                     LARGE_BORDER, ["#cdcdcd", "#f39200"], ["#000000", "#f39200"])
for name in ("Large", "Login", "Video"):
    COLOURS[name] = ([T, "#9a9a9a"], ["#cdcdcd", "#000000"], ["#000000", "#ffffff"], [0, 0, 0, 0],
                     LARGE_BORDER, ["#cdcdcd", "#9a9a9a"], ["#000000", "#f39200"])
COLOURS["toastButton"] = COLOURS["ssoButton"]


def styles():
    doc = collections.OrderedDict()
    for (name, minw, h, radius, font, tm, bm, iw, ih, primary, underline) in SIZES:
        main, fontc, inner, opacity, border, bborder, btext = COLOURS[name]
        values = dict(minRectWidth=minw, mainRectHeight=h, mainRectColor=main, mainRectRadius=radius,
                      btnBorderColor=bborder, opacity=opacity, btnFontSize=font, btnTextColor=btext,
                      fontUnderline=underline, btnLabelTextSpacing=[0, 0.9], fontColor=fontc,
                      textMargin=tm, btnMargin=bm, iconHeight=ih, iconWidth=iw, borderWidth=border,
                      primary=primary, innerRectColor=inner)
        doc[name] = collections.OrderedDict((k, values[k]) for k in STYLE_KEYS)
    return doc


SEQUENCES = [
    ("welcomeScreenSequence", 2, "appReset", ["CM_CreateRoom", "CM_PinConvo", "CM_CreateConvo", "CM_SearchButton"]),
    ("firstContactScreenSequence", 1, "firstContactsScreenView", ["CS_IButton"]),
    ("sideNavMenuSequence", 1, "sideNavMenuFirstView", ["SN_MyProfile"]),
    ("firstProfileCardSequence", 1, "firstProfileCardView", ["PC_SecurityIcon"]),
    ("firstFingerprintFirstSequence", 1, "firstFingerprintFirstView", ["FIN_SecurityCode", "FIN_Scan", "FIN_Verify"]),
    ("profileCardMySectionSequence", 1, "profileCardMySectionFirstView", ["PC_EditPhoto", "PC_AddPhone", "PC_ShowStatus"]),
    ("messageEntryPlusButtonSequence", 1, "messageEntryPlusButtonFirstView", ["MEPB_image"]),
    ("messageAreaInsertMenuSequence", 1, "messageAreaInsertMenuFirstView", ["MAIM_File", "MAIM_Location", "MAIM_QuickResponse"]),
    ("messageAreaInsertMenuQuickResponsesSequence", 1, "messageAreaInsertMenuQuickResponsesFirstView", ["MAIM_QuickResponse"]),
    ("pinnedFileSequence", 1, "pinnedFileFirstView", ["FPF_MenuButton"]),
    ("roomExternalMemberSequence", 1, "roomExternalMemberView", ["RM_ExternalMemberButton"]),
    ("groupExternalMemberSequence", 1, "groupExternalMemberView", ["GCM_ExternalMemberButton"]),
    ("roomManagementSequence", 1, "roomFirstView", ["RM_MenuButton"]),
    ("groupConvoManagementSequence", 1, "groupConvoFirstView", ["GCM_MenuButton"]),
    ("botModWarningSequence", 1, "botModWarningFirstView", ["BMW_MenuButton"]),
]


def coachmarks():
    seqs = []
    for name, version, trigger, items in SEQUENCES:
        playlist = [collections.OrderedDict([("identifier", item),
                                             ("nextIdentifier", items[i + 1] if i + 1 < len(items) else "finished")])
                    for i, item in enumerate(items)]
        seqs.append(collections.OrderedDict([("name", name), ("version", version), ("trigger", trigger),
                                             ("firstItem", items[0]), ("playlist", playlist)]))
    return {"sequences": seqs}


def png(width, height, pixel):
    """A truecolour-with-alpha PNG; pixel(x, y) answers (r, g, b, a)."""
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def disc(colour, size=48):
    r = size / 2.0

    def pixel(x, y):
        inside = (x + 0.5 - r) ** 2 + (y + 0.5 - r) ** 2 <= (r - 1) ** 2
        return colour + (255,) if inside else (0, 0, 0, 0)
    return png(size, size, pixel)


def bars(colour, width=96, height=32):
    def pixel(x, y):
        on = (x // 8) % 2 == 0 and y >= height // 4 and y < height - height // 4
        return colour + (255,) if on else (0, 0, 0, 0)
    return png(width, height, pixel)


def tiles(colour, size=64):
    def pixel(x, y):
        light = ((x // 16) + (y // 16)) % 2 == 0
        return tuple(min(255, c + 60) for c in colour) + (255,) if light else colour + (255,)
    return png(size, size, pixel)


LOGO_COLOURS = {"VizadOdi": (243, 146, 0), "UvoKorvoGov": (31, 71, 205),
                "UvoKorvoGovOzk": (40, 84, 108), "KorvoEnterprise": (60, 60, 60)}


def logos(edition):
    c = LOGO_COLOURS[edition]
    if edition == "KorvoEnterprise":
        return {"sidenavlogo-ent.png": disc(c), "logo-korvo-ent.png": bars(c),
                "ic-image-ent-bg.png": tiles(c)}
    files = {"sidenav-logo-korvo-pro.png": disc(c), "logo-korvo-pro-black.png": bars((0, 0, 0)),
             "uvo-korvo-black.png": bars(c), "ic-image-pro-new.png": tiles(c)}
    if edition != "VizadOdi":
        files[edition + ".png"] = disc(c, 32)
    return files


def write_json(path, doc, bom=False):
    text = json.dumps(doc, indent=4, ensure_ascii=False) + "\n"
    with open(path, "wb") as f:
        f.write((b"\xef\xbb\xbf" if bom else b"") + text.encode("utf-8"))


def main():
    for edition in EDITIONS:
        folder = os.path.join(HERE, edition)
        os.makedirs(folder, exist_ok=True)
        write_json(os.path.join(folder, "defaulttheme.json"), theme(edition))
        if edition != "KorvoEnterprise":
            write_json(os.path.join(folder, "testtheme.json"), theme("VizadOdi", test=True))
            write_json(os.path.join(folder, "darktheme.json"), {})
            write_json(os.path.join(folder, "styles.json"), styles())
            write_json(os.path.join(folder, "coachmarks.json"), coachmarks(), bom=True)
        for name, data in logos(edition).items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
