tessmar_add_algo(ID noisebleach NS nzbl CLASS NoiseBleach HEADER nzbl/NoiseBleach.h
  SOURCES nzbl/NoiseBleach.cpp nzbl/NoiseBleachDesc.cpp nzbl/FilterBankSimd.cpp)
