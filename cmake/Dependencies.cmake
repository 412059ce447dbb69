find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network Gui Widgets Qml Quick QuickControls2 QuickTest Svg HttpServer Test Sql
    WebEngineCore WebEngineQuick WebChannel)
# Qt's test module gives every target that links it two defines holding the
# target's absolute folders, for QFINDTESTDATA, which no test here uses. They
# made every test file's ccache entry differ between two clones, and they
# differ between test folders, so the tests could not share one precompiled
# header.
get_target_property(bw_qt_test_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
list(FILTER bw_qt_test_defs EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${bw_qt_test_defs}")
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
pkg_check_modules(LIBSECRET IMPORTED_TARGET libsecret-1)
# The X11 hot keys grab on Qt's own connection; the tests type through XTEST.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
pkg_check_modules(XCB_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(RapidJSON REQUIRED)
find_package(ZXing 1.4 REQUIRED)
include(GoogleTest)
qt_standard_project_setup()
