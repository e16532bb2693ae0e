target_sources(quorix_base PRIVATE
  hardware/AdapterListReaders.cpp hardware/AdapterListReaders.h
  hardware/GpuData.cpp hardware/GpuData.h
  hardware/SystemSources.cpp hardware/SystemSources.h
  hardware/ToolError.h
  hardware/ToolOutputParsers.cpp hardware/ToolOutputParsers.h
  hardware/ToolRunner.cpp hardware/ToolRunner.h)
