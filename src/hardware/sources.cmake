target_sources(quorix_base PRIVATE
  hardware/GpuData.cpp hardware/GpuData.h
  hardware/ToolOutputParsers.cpp hardware/ToolOutputParsers.h
  hardware/ToolRunner.cpp hardware/ToolRunner.h)
