tessmar_add_algo(ID freeverb NS fv CLASS Freeverb HEADER fv/Freeverb.h SOURCES fv/Freeverb.cpp fv/FreeverbDesc.cpp)
