tessmar_add_algo(ID moog1 NS moog1 CLASS MoogLpf HEADER moog1/MoogLpf.h
  SOURCES moog1/MoogLpf.cpp moog1/MoogLpfDesc.cpp)
