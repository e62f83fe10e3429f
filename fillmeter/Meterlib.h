#pragma once

// Identities of the Meterlib library and of its one class, Fillmeter. Hosts refer to
// the control by these identifiers; they never change between versions.

#include "platform/forms/hosting/ControlHosting.h"

#include <QUuid>

namespace meterlib {

// The type library.
inline constexpr const char* kTypeLibraryName = "Meterlib";
inline constexpr const char* kTypeLibraryVersion = "30.0";
inline constexpr int kTypeLibraryLocale = 0x0409;
inline const QUuid kTypeLibraryId{"{B5A18F5B-C82B-11D4-B3AA-D127BBF00C76}"};

// The class.
inline constexpr const char* kClassName = "Fillmeter";
inline constexpr const char* kProgId = "Meterlib.Fillmeter";
inline const QUuid kClassId{"{B5A18F5D-C82B-11D4-B3AA-D127BBF00C76}"};
// Its default dual interface _Fillmeter and its (empty) event interface __Fillmeter.
inline const QUuid kFillmeterInterfaceId{"{422BD0CF-C963-11D4-B3AA-444553540000}"};
inline const QUuid kFillmeterEventsId{"{422BD0D0-C963-11D4-B3AA-444553540000}"};

// Dispatch identifiers of the members of _Fillmeter.
inline constexpr hosting::DispatchId kDispResetFillmeter = 0x6003000A;
inline constexpr hosting::DispatchId kDispBackColor = 0x68030004;
inline constexpr hosting::DispatchId kDispColor = 0x68030003;
inline constexpr hosting::DispatchId kDispValue = 0x68030002;
inline constexpr hosting::DispatchId kDispMin = 0x68030001;
inline constexpr hosting::DispatchId kDispMax = 0x68030000;

} // namespace meterlib
