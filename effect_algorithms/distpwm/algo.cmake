tessmar_add_algo(ID distpwm NS distpwm CLASS DistoPwm HEADER distpwm/DistoPwm.h
  SOURCES distpwm/DistoPwm.cpp distpwm/DistoPwmDesc.cpp)
