tessmar_add_algo(ID compex NS cpx CLASS Compex HEADER cpx/Compex.h SOURCES cpx/Compex.cpp cpx/CompexDesc.cpp)
