tessmar_add_algo(ID hypercomb NS hcomb CLASS HyperComb HEADER hcomb/HyperComb.h
  SOURCES hcomb/HyperComb.cpp hcomb/HyperCombDesc.cpp hcomb/Voice.cpp hcomb/FilterComb.cpp)
