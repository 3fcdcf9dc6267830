tessmar_add_algo(ID noisechlorine NS nzcl CLASS NoiseChlorine HEADER nzcl/NoiseChlorine.h
  SOURCES nzcl/NoiseChlorine.cpp nzcl/NoiseChlorineDesc.cpp nzcl/Notch.cpp)
