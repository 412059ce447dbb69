import QtQuick
import QtQuick.Controls
import Brindlewave

// One core or network settings row, by its name: the row over its
// CoreSettingItem model, and below it what the row carries — the LAN address
// card while LAN sharing is on, the secret's copy button while the controller
// is open. `home` is the home page's model; a plain-tap row ("mixedPort")
// raises tapped() for its page to act on.
Column {
    id: root

    property var home: null
    property string row: ""
    property var model: null
    property string rowObjectName: "coreSettingRow_" + row

    signal tapped()

    function editorPage(keyValue) {
        return keyValue ? hostsEditor : bypassEditor
    }

    objectName: "coreSetting_" + row
    width: parent ? parent.width : implicitWidth
    Component.onCompleted: model = ToolPages.coreSetting(home, row, root)

    SettingsListItem {
        id: listItem
        objectName: root.rowObjectName
        width: root.width
        glyph: root.model ? root.model.glyph : ""
        titleText: root.model ? (L10n.revision, root.model.title) : ""
        subtitleText: root.model ? (L10n.revision, root.model.subtitle) : ""
        delegate: {
            const m = root.model
            if (!m)
                return null
            switch (m.kind) {
            case "switch":
                return m.editable ? { type: "switch", value: m.checked, onChanged: on => m.setChecked(on) }
                                  : { type: "switch", value: false }
            case "options":
                return { type: "options", title: m.title, options: m.options, value: m.option,
                         textOf: o => String(o), onChanged: o => m.choose(String(o)) }
            case "input":
                return { type: "input", title: m.title, value: m.inputValue, resetValue: m.resetValue,
                         suffix: m.suffix, validator: text => m.validate(text), onChanged: text => m.submit(text) }
            case "open":
                return { type: "open", title: m.title,
                         page: root.editorPage(m.name === "hosts"), onClose: result => m.storeCollection(result) }
            default:
                return null
            }
        }
        onTapped: root.tapped()
    }
    // The address other devices enter, under the allow-LAN switch while it is on.
    Loader {
        objectName: root.row === "allowLan" ? "lanShareCard" : ""
        active: root.row === "allowLan"
        visible: active && root.model !== null && root.model.showsLanCard
        x: 16
        width: root.width - 32
        height: visible && item ? item.implicitHeight + 8 : 0
        sourceComponent: LanAddressCard {}
    }
    Button {
        objectName: root.row === "externalController" ? "copyControllerSecretButton" : ""
        visible: root.model !== null && root.model.offersSecretCopy
        height: visible ? implicitHeight : 0
        x: 56
        flat: true
        text: (L10n.revision, L10n.tr("copy"))
        onClicked: root.model.copySecret()
    }

    Component {
        id: hostsEditor
        KeyValueEditorPage {
            title: "Hosts"
            editor: ToolPages.editors(root.home, this).keyValueEditor(root.model ? root.model.collection : [])
        }
    }
    Component {
        id: bypassEditor
        ListEditorPage {
            title: (L10n.revision, L10n.tr("bypassDomain"))
            editor: ToolPages.editors(root.home, this).listEditor(root.model ? root.model.collection : [])
        }
    }
}
