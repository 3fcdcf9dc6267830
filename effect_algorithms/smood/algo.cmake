tessmar_add_algo(ID smood NS smood CLASS SkoolMood HEADER smood/SkoolMood.h
  SOURCES smood/SkoolMood.cpp smood/SkoolMoodDesc.cpp)
