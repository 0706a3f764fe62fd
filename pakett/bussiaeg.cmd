@setlocal & cd /d "%~dp0bin\x64" & bussiaeg.exe
