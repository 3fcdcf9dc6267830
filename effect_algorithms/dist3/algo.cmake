tessmar_add_algo(ID dist3 NS dist3 CLASS Dist3 HEADER dist3/Dist3.h
  SOURCES dist3/Dist3.cpp dist3/Dist3Desc.cpp dist3/Dist3Proc.cpp dist3/Shaper.cpp)
