target_sources(quorix_base PRIVATE
  service/ApiClient.cpp service/ApiClient.h
  service/ApiError.cpp service/ApiError.h
  service/Answers.cpp service/Answers.h
  service/Records.h
  service/ServiceCall.cpp service/ServiceCall.h
  service/HttpCall.cpp service/HttpCall.h
  service/HttpExchange.cpp service/HttpExchange.h
  service/ConnectRace.cpp service/ConnectRace.h
  service/ProxyLookup.cpp service/ProxyLookup.h
  service/HttpAnswerParser.cpp service/HttpAnswerParser.h
  service/HttpMessage.cpp service/HttpMessage.h
  service/NetworkWatch.cpp service/NetworkWatch.h
  service/PictureFetch.cpp service/PictureFetch.h
  service/AnswerDecoding.cpp service/AnswerDecoding.h
  service/RequestBodies.cpp service/RequestBodies.h)
target_sources(quorix_base PRIVATE service/BaseUrlSetting.cpp service/BaseUrlSetting.h)
# Only this file knows whether the build may take the service address from the environment, so
# turning QUORIX_RUNTIME_BASE_URL on or off recompiles one file (docs/architecture.md).
set_source_files_properties(service/BaseUrlSetting.cpp PROPERTIES
  COMPILE_DEFINITIONS QUORIX_RUNTIME_BASE_URL=$<BOOL:${QUORIX_RUNTIME_BASE_URL}>)
