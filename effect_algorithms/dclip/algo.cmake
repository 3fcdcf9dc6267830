tessmar_add_algo(ID dclip NS dclip CLASS DiodeClipper HEADER dclip/DiodeClipper.h
  SOURCES dclip/DiodeClipper.cpp dclip/DiodeClipperDesc.cpp)
