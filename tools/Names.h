#pragma once
// The meter's loudness standards and channel configurations, by the names
// its menus show and by index (the parameter value).

#include <string>

namespace qlmhost {

constexpr const char* kStandardNames[] = {"ITU-R BS.1770-4", "EBU R128",    "EBU R128 S1",     "ATSC A/85",
                                          "OP-59",           "ARIB TR-B32", "AGCOM 219/09/CSP"};
constexpr const char* kConfigurationNames[] = {"Mono", "Stereo", "5.1 DTS", "5.1 ITU", "5.1 Film"};

// Index for a name (case ignored) or a decimal index; -1 when neither.
int LookUpStandard(const std::string& text);
int LookUpConfiguration(const std::string& text);
// Name for an index, or null outside the table.
const char* StandardName(int index);
const char* ConfigurationName(int index);
// The configuration that suits a channel count: Mono, Stereo or 5.1 ITU.
int DefaultConfiguration(int channels);

}  // namespace qlmhost
