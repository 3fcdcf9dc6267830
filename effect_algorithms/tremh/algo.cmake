tessmar_add_algo(ID harmotremo NS tremh CLASS HarmTrem HEADER tremh/HarmTrem.h
  SOURCES tremh/HarmTrem.cpp tremh/HarmTremDesc.cpp)
