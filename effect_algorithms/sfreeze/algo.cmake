tessmar_add_algo(ID specfreeze NS sfreeze CLASS SpectralFreeze HEADER sfreeze/SpectralFreeze.h
  SOURCES sfreeze/SpectralFreeze.cpp sfreeze/SpectralFreezeDesc.cpp)
