# Sampling on Windows: the counters from PowerShell, and its child's process tree and output
# through the Windows API.
target_sources(vantrel_sampling PRIVATE
    platform/windows/child_output_windows.cpp
    platform/windows/child_process_tree_windows.cpp
    platform/windows/desktop_source_windows.cpp)
