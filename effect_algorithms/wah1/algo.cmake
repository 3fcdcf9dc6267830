tessmar_add_algo(ID wah1 NS wah1 CLASS Wah HEADER wah1/Wah.h SOURCES wah1/Wah.cpp wah1/WahDesc.cpp)
