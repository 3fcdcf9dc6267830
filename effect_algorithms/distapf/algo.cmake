tessmar_add_algo(ID distapf NS distapf CLASS DistApf HEADER distapf/DistApf.h
  SOURCES distapf/DistApf.cpp distapf/DistApfDesc.cpp)
