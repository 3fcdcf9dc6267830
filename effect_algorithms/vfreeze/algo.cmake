tessmar_add_algo(ID velvetfreeze NS vfreeze CLASS VelvetFreeze HEADER vfreeze/VelvetFreeze.h
  SOURCES vfreeze/VelvetFreeze.cpp vfreeze/VelvetFreezeDesc.cpp)
