// Error codes shared by the foundation toolbox. Operations that report through an int return 0 on
// success and one of these negative codes otherwise.
#pragma once

namespace fnd
{

enum Err : int
{
    Err_OK = 0,
    Err_VALUE_NOT_FOUND = -9998,
    Err_CHAR_OUT_OF_RANGE = -9996,
    Err_TRUNCATED_CHAR = -9993
};

} // namespace fnd
