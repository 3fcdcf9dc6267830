tessmar_add_algo(ID flancho NS flancho CLASS Flancho HEADER flancho/Flancho.h
  SOURCES flancho/Flancho.cpp flancho/FlanchoDesc.cpp flancho/FlanchoChn.cpp)
