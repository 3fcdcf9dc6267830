tessmar_add_algo(ID distpwm2 NS distpwm2 CLASS DistoPwm2 HEADER distpwm2/DistoPwm2.h
  SOURCES distpwm2/DistoPwm2.cpp distpwm2/DistoPwm2Desc.cpp)
