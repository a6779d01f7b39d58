"""The end-to-end cases, one module a class."""
MODULES = ["start_and_exit", "hotkeys", "power_plans", "power_modes", "world_changes", "lock_and_battery", "command_line", "command_line_hardened", "holds", "triggers", "policies", "session_timer", "conflicts", "options", "languages", "truth_under_file_faults", "installation", "settings_window", "menu_marks", "shell", "executable"]
