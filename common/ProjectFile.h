#pragma once

// Section and key names of the project file (.tqp). Readers match them
// without regard to letter case, so "max" finds "Max".
namespace tessaro::projectfile {

inline constexpr char kMain[] = "Main";
inline constexpr char kProject[] = "Project";
inline constexpr char kSaveDirectory[] = "SaveDirectory";
inline constexpr char kPicDirectory[] = "PicDirectory";
inline constexpr char kScale[] = "Scale";
inline constexpr char kLogfile[] = "Logfile";

inline constexpr char kArea[] = "Area";
inline constexpr char kTopLatitude[] = "Toplatitude";
inline constexpr char kBottomLatitude[] = "Bottomlatitude";
inline constexpr char kLeftLongitude[] = "LeftLongitude";
inline constexpr char kRightLongitude[] = "RightLongitude";

inline constexpr char kPictures[] = "Pictures";
inline constexpr char kMin[] = "Min";
inline constexpr char kMax[] = "Max";
inline constexpr char kX[] = "x";
inline constexpr char kY[] = "y";

} // namespace tessaro::projectfile
