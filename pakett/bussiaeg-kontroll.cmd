@echo off
rem Checks the timetable Sulvak11.txt beside this file, or the files given
rem (a file dropped on this one, say), with bussiaeg-kontroll from bin\x64.
rem When it finds something, or fails, the window waits for a key, so that
rem what it says can be read before it closes.
setlocal
if "%~1"=="" (
  "%~dp0bin\x64\bussiaeg-kontroll.exe" "%~dp0Sulvak11.txt"
) else (
  "%~dp0bin\x64\bussiaeg-kontroll.exe" %*
)
set olek=%errorlevel%
if not "%olek%"=="0" pause
exit /b %olek%
