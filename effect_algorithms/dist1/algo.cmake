tessmar_add_algo(ID dist1 NS dist1 CLASS DistoSimple HEADER dist1/DistoSimple.h
  SOURCES dist1/DistoSimple.cpp dist1/DistoSimpleDesc.cpp)
