# The stages use the Dist 3 shaper (dist3/Shaper.cpp, listed with Dist 3).
tessmar_add_algo(ID dist2 NS dist2 CLASS Disto2x HEADER dist2/Disto2x.h
  SOURCES dist2/Disto2x.cpp dist2/Disto2xDesc.cpp dist2/DistoStage.cpp dist2/TransientAnalyser.cpp)
