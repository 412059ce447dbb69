import QtQuick
import Brindlewave

// The language row of the tools page's settings: "Default" or the stored
// language, opening the single choice of none, English, Japanese, Russian and
// Simplified Chinese. `setting` is the LanguageSetting model.
SettingsListItem {
    id: item

    property var setting: null

    function textOf(option) {
        return option === null || option === undefined ? L10n.tr("defaultText") : L10n.tr(String(option))
    }

    objectName: "languageItem"
    glyph: "language"
    titleText: (L10n.revision, L10n.tr("language"))
    subtitleText: (L10n.revision, setting ? textOf(setting.locale) : "")
    delegate: setting ? {
        type: "options",
        title: (L10n.revision, L10n.tr("language")),
        options: setting.options,
        value: (setting.locale, setting.currentOption()),
        textOf: item.textOf,
        onChanged: option => item.setting.choose(option)
    } : null
}
