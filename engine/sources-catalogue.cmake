# Effect catalogue and parameter display. CatalogueTables.gen.cpp and CatalogueListIds.gen.h are
# generated from catalogue/data by tools/catalogue/gen_catalogue.py and committed.
target_sources(engine PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/catalogue/CatalogueTables.gen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue/EffectCatalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue/HostValueText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue/LabelText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue/LibraryParamText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue/ParamFill.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue/UnitText.cpp)
