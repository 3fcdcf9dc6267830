tessmar_add_algo(ID colorme NS colorme CLASS ColorMe HEADER colorme/ColorMe.h
  SOURCES colorme/ColorMe.cpp colorme/ColorMeDesc.cpp)
