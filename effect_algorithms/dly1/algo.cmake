tessmar_add_algo(ID delay1 NS dly1 CLASS Delay HEADER dly1/Delay.h SOURCES dly1/Delay.cpp dly1/DelayDesc.cpp)
