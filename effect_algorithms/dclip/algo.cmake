tessmar_add_algo(ID dclip NS dclip CLASS DiodeClipper HEADER dclip/DiodeClipper.h
  SOURCES dclip/ClipStages.cpp dclip/DiodeClipper.cpp dclip/DiodeClipperDesc.cpp)
