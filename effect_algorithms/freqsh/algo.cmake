tessmar_add_algo(ID freqshift1 NS freqsh CLASS FrequencyShifter HEADER freqsh/FrequencyShifter.h
  SOURCES freqsh/FrequencyShifter.cpp freqsh/FreqShiftDesc.cpp freqsh/FreqShift.cpp)
