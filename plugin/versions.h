// The host versions (REALGetRBVersion's answer) at which the host changes what the plug-in
// may do, each named once.
#pragma once

namespace host_version {

// The class-definition version a host reads: 9 before 2012.0, then 10, 11 from 2013.0 and
// 12 from 2013.03.
constexpr double kFirstWithClassVersion10 = 2012.0;
constexpr double kFirstWithClassVersion11 = 2013.0;
constexpr double kFirstWithClassVersion12 = 2013.03;

// Hosts from 2012.0 on are asked for a CFString of their own first.
constexpr double kFirstWithCopiedCFString = 2012.0;
// Hosts newer than 2013.0 no longer show their string record; their bytes come through
// REALGetStringData.
constexpr double kLastWithStringRecord = 2013.0;
// Hosts newer than 2013.9 no longer show their arrays' element storage.
constexpr double kLastWithArrayStorage = 2013.9;

}  // namespace host_version
