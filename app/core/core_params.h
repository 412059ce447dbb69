#pragma once

// The parameters of core actions, sent as JSON texts with the core's kebab-case keys.

#include "models/values/record_json.h"

namespace bw {

// Data of the core's initialisation call: {"home-dir", "version"}.
struct InitParams
{
    QString homeDir;
    qint64 version = 0;
    bool operator==(const InitParams &) const = default;
};
BOOST_DESCRIBE_STRUCT(InitParams, (), (homeDir, version))

// Extra data of the setupConfig call: {"selected-map", "test-url"}.
struct SetupParams
{
    QMap<QString, QString> selectedMap; // group name -> selected proxy name
    QString testUrl;
    bool operator==(const SetupParams &) const = default;
};
BOOST_DESCRIBE_STRUCT(SetupParams, (), (selectedMap, testUrl))

// Data of the changeProxy call: {"group-name", "proxy-name"}.
struct ChangeProxyParams
{
    QString groupName;
    QString proxyName;
    bool operator==(const ChangeProxyParams &) const = default;
};
BOOST_DESCRIBE_STRUCT(ChangeProxyParams, (), (groupName, proxyName))

// Data of the updateGeoData call: {"geo-type", "geo-name"}.
struct UpdateGeoDataParams
{
    QString geoType;
    QString geoName;
    bool operator==(const UpdateGeoDataParams &) const = default;
};
BOOST_DESCRIBE_STRUCT(UpdateGeoDataParams, (), (geoType, geoName))

template <>
struct JsonRecord<InitParams> : KebabCaseJson
{
};
template <>
struct JsonRecord<SetupParams> : KebabCaseJson
{
};
template <>
struct JsonRecord<ChangeProxyParams> : KebabCaseJson
{
};
template <>
struct JsonRecord<UpdateGeoDataParams> : KebabCaseJson
{
};

} // namespace bw
