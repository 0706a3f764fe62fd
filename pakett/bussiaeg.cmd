@echo off
rem Starts bussiaeg from bin\x64, two levels below this folder, where it
rem finds the timetable Sulvak11.txt that lies beside this file, wherever
rem this file is started from. The console is made tall enough for a day's
rem departures; when the program fails (no timetable, say), the window
rem waits for a key, so that its message can be read before it closes.
setlocal
mode con lines=130 >nul 2>&1
cd /d "%~dp0bin\x64"
bussiaeg.exe
set olek=%errorlevel%
if not "%olek%"=="0" pause
exit /b %olek%
