tessmar_add_algo(ID platitude NS verb2 CLASS Dazorider HEADER verb2/Dazorider.h SOURCES verb2/Dazorider.cpp verb2/PlatitudeDesc.cpp)
