import Brindlewave

// A full page: the titled scaffold with its title, actions and body.
TitledPageScaffold {
    objectName: "titledPage"
}
