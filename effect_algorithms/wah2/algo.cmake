tessmar_add_algo(ID wah2 NS wah2 CLASS Wah2 HEADER wah2/Wah2.h SOURCES wah2/Wah2.cpp wah2/Wah2Desc.cpp)
