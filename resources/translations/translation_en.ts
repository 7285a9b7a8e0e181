<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>CommunityPanel</name>
    <message>
        <source>Community</source>
        <translation>Community</translation>
    </message>
    <message>
        <source>Benutzername</source>
        <translation>Username</translation>
    </message>
    <message>
        <source>Passwort</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Anmelden</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>Bitte warten ...</source>
        <translation>Please wait ...</translation>
    </message>
    <message>
        <source>Angemeldet als %1</source>
        <translation>Logged in as %1</translation>
    </message>
    <message numerus="yes">
        <source>%n Tour(en) hochladen</source>
        <translation>
            <numerusform>Upload %n track</numerusform>
            <numerusform>Upload %n tracks</numerusform>
        </translation>
    </message>
    <message>
        <source>Abgleichen</source>
        <translation>Synchronise</translation>
    </message>
    <message>
        <source>Abmelden</source>
        <translation>Log out</translation>
    </message>
    <message>
        <source>Live-Tracking</source>
        <translation>Live tracking</translation>
    </message>
    <message>
        <source>%1 lädt Sie in die Gruppe „%2“ ein</source>
        <translation>%1 invites you to the group “%2”</translation>
    </message>
    <message>
        <source>Annehmen</source>
        <translation>Accept</translation>
    </message>
    <message>
        <source>Ablehnen</source>
        <translation>Decline</translation>
    </message>
    <message>
        <source>Name der Gruppe</source>
        <translation>Group name</translation>
    </message>
    <message>
        <source>Gruppe anlegen</source>
        <translation>Create group</translation>
    </message>
    <message>
        <source>Gruppe: %1</source>
        <translation>Group: %1</translation>
    </message>
    <message>
        <source>%1 (eingeladen)</source>
        <translation>%1 (invited)</translation>
    </message>
    <message>
        <source>Mitglied einladen</source>
        <translation>Invite a member</translation>
    </message>
    <message>
        <source>Einladen</source>
        <translation>Invite</translation>
    </message>
    <message>
        <source>Sitzung beenden</source>
        <translation>End session</translation>
    </message>
</context>
<context>
    <name>DatasetErrorPage</name>
    <message>
        <source>Die Karte konnte nicht geöffnet werden</source>
        <translation>The map could not be opened</translation>
    </message>
    <message>
        <source>Die Daten der Karte sind unvollständig oder beschädigt. Bitte starten Sie die Karte erneut aus dem Webbrowser.</source>
        <translation>The map&apos;s data are incomplete or damaged. Please start the map again from the web browser.</translation>
    </message>
</context>
<context>
    <name>DefaultUI</name>
    <message>
        <source>Suche</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Regionen</source>
        <translation>Regions</translation>
    </message>
    <message>
        <source>Ebenen</source>
        <translation>Layers</translation>
    </message>
    <message>
        <source>Touren</source>
        <translation>Tracks</translation>
    </message>
    <message>
        <source>Community</source>
        <translation>Community</translation>
    </message>
    <message>
        <source>Einstellungen</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Bildschirmfoto</source>
        <translation>Screenshot</translation>
    </message>
    <message>
        <source>Sichtlinie</source>
        <translation>Line of sight</translation>
    </message>
    <message>
        <source>Kamerafahrt</source>
        <translation>Camera flight</translation>
    </message>
    <message>
        <source>Routen</source>
        <translation>Routes</translation>
    </message>
    <message>
        <source>Partner</source>
        <translation>Partner</translation>
    </message>
</context>
<context>
    <name>ErrorPage</name>
    <message>
        <source>Ein Fehler ist aufgetreten</source>
        <translation>An error has occurred</translation>
    </message>
</context>
<context>
    <name>FollowPanel</name>
    <message>
        <source>Kamerafahrt</source>
        <translation>Camera flight</translation>
    </message>
    <message>
        <source>Noch keine Touren: laden Sie eine unter „Touren“.</source>
        <translation>No tracks yet: load one under “Tracks”.</translation>
    </message>
    <message>
        <source>Anhalten</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Abfahren</source>
        <translation>Start</translation>
    </message>
</context>
<context>
    <name>GlobalSettings</name>
    <message>
        <source>Einstellungen</source>
        <translation>Settings</translation>
    </message>
</context>
<context>
    <name>HeightProfileView</name>
    <message>
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
</context>
<context>
    <name>KorvaneViewer</name>
    <message>
        <source>Bereite das Anzeigen der 3D-Karte vor...</source>
        <translation>Preparing the 3D map...</translation>
    </message>
    <message>
        <source>Fast fertig</source>
        <translation>Almost done</translation>
    </message>
</context>
<context>
    <name>LayerPanel</name>
    <message>
        <source>Ebenen</source>
        <translation>Layers</translation>
    </message>
    <message>
        <source>Kategorien</source>
        <translation>Categories</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Prüfe Anwendungsversion...</source>
        <translation>Checking the application&apos;s version...</translation>
    </message>
    <message>
        <source>Fehler beim Herunterladen des Updates</source>
        <translation>The update could not be downloaded</translation>
    </message>
    <message>
        <source>Installiere das Update...</source>
        <translation>Installing the update...</translation>
    </message>
    <message>
        <source>Die Konfigurationsdatei %1 kann nicht gelesen werden.</source>
        <translation>The configuration file %1 cannot be read.</translation>
    </message>
    <message>
        <source>Die Konfigurationsdatei %1 gibt es nicht.</source>
        <translation>The configuration file %1 does not exist.</translation>
    </message>
</context>
<context>
    <name>ManualUpdatePage</name>
    <message>
        <source>Eine neuere Version wird benötigt. Bitte laden Sie das Update herunter und installieren Sie es.</source>
        <translation>A newer version is required. Please download the update and install it.</translation>
    </message>
    <message>
        <source>Update herunterladen</source>
        <translation>Download the update</translation>
    </message>
</context>
<context>
    <name>NetworkBadge</name>
    <message>
        <source>offline</source>
        <translation>offline</translation>
    </message>
    <message>
        <source>connecting</source>
        <translation>connecting</translation>
    </message>
    <message>
        <source>online</source>
        <translation>online</translation>
    </message>
    <message>
        <source>error</source>
        <translation>error</translation>
    </message>
    <message>
        <source>inactive</source>
        <translation>inactive</translation>
    </message>
</context>
<context>
    <name>NetworkSetupPage</name>
    <message>
        <source>Der Update-Server ist nicht erreichbar. Bitte prüfen Sie Ihre Internetverbindung und Ihre Proxy-Einstellungen.</source>
        <translation>The update server cannot be reached. Please check your internet connection and your proxy settings.</translation>
    </message>
    <message>
        <source>Erneut versuchen</source>
        <translation>Try again</translation>
    </message>
    <message>
        <source>Ohne Proxy verbinden</source>
        <translation>Connect without a proxy</translation>
    </message>
    <message>
        <source>Proxy-Server</source>
        <translation>Proxy server</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Über Proxy verbinden</source>
        <translation>Connect through the proxy</translation>
    </message>
</context>
<context>
    <name>OverviewPage</name>
    <message>
        <source>Es wurde keine Karte zum Starten angegeben. Karten werden aus dem Webbrowser gestartet: Öffnen Sie dort die gewünschte Region und wählen Sie die 3D-Ansicht.</source>
        <translation>No map was given to start. Maps are started from the web browser: open the region you want there and choose the 3D view.</translation>
    </message>
    <message>
        <source>Eine Karte auf diesem Rechner öffnen Sie mit ihrer Konfigurationsdatei (.ini).</source>
        <translation>To open a map on this computer, open its configuration file (.ini).</translation>
    </message>
    <message>
        <source>Karte öffnen...</source>
        <translation>Open a map...</translation>
    </message>
    <message>
        <source>Karte öffnen</source>
        <translation>Open a map</translation>
    </message>
    <message>
        <source>Kartenkonfiguration (*.ini *.cfg)</source>
        <translation>Map configuration (*.ini *.cfg)</translation>
    </message>
    <message>
        <source>Alle Dateien (*)</source>
        <translation>All files (*)</translation>
    </message>
</context>
<context>
    <name>PartnerAccountPage</name>
    <message>
        <source>Angemeldet als %1</source>
        <translation>Logged in as %1</translation>
    </message>
    <message>
        <source>Abmelden</source>
        <translation>Log out</translation>
    </message>
    <message>
        <source>Benutzername</source>
        <translation>Username</translation>
    </message>
    <message>
        <source>Passwort</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Anmelden</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>Anmeldung läuft ...</source>
        <translation>Logging in ...</translation>
    </message>
    <message>
        <source>Benutzername oder Passwort wurden nicht angenommen.</source>
        <translation>The username or password was not accepted.</translation>
    </message>
    <message>
        <source>Die Antwort der Anmeldung konnte nicht gelesen werden.</source>
        <translation>The log-in&apos;s answer could not be read.</translation>
    </message>
    <message>
        <source>Die Anmeldung ist nicht erreichbar. Sie wird in einer Minute wiederholt.</source>
        <translation>The log-in cannot be reached. It is tried again in a minute.</translation>
    </message>
    <message>
        <source>Das Programm läuft offline: keine Anmeldung.</source>
        <translation>The program runs offline: no log-in.</translation>
    </message>
    <message>
        <source>Die Anmeldung ist nicht möglich.</source>
        <translation>Logging in is not possible.</translation>
    </message>
</context>
<context>
    <name>PartnerDiaryPage</name>
    <message>
        <source>%1 km</source>
        <translation>%1 km</translation>
    </message>
    <message>
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
    <message>
        <source>Blaue Piste</source>
        <translation>Blue slope</translation>
    </message>
    <message>
        <source>Rote Piste</source>
        <translation>Red slope</translation>
    </message>
    <message>
        <source>Schwarze Piste</source>
        <translation>Black slope</translation>
    </message>
    <message>
        <source>Skiroute</source>
        <translation>Ski route</translation>
    </message>
    <message>
        <source>Pendelbahn</source>
        <translation>Cable car</translation>
    </message>
    <message>
        <source>Sessellift</source>
        <translation>Chair lift</translation>
    </message>
    <message>
        <source>Standseilbahn</source>
        <translation>Funicular</translation>
    </message>
    <message>
        <source>Schlepplift</source>
        <translation>Drag lift</translation>
    </message>
    <message>
        <source>Gondel</source>
        <translation>Gondola</translation>
    </message>
    <message>
        <source>Gruppenumlaufbahn</source>
        <translation>Pulsed gondola</translation>
    </message>
    <message>
        <source>Melden Sie sich unter „Konto“ an, um Ihr Tagebuch zu sehen.</source>
        <translation>Log in under “Account” to see your diary.</translation>
    </message>
    <message>
        <source>Das Tagebuch hat noch keine Skitage.</source>
        <translation>The diary has no ski days yet.</translation>
    </message>
    <message>
        <source>Alle Tage</source>
        <translation>All days</translation>
    </message>
    <message>
        <source>Durchschnitt</source>
        <translation>Average</translation>
    </message>
    <message>
        <source>%1 km/h</source>
        <translation>%1 km/h</translation>
    </message>
    <message>
        <source>Höchstgeschwindigkeit</source>
        <translation>Top speed</translation>
    </message>
    <message>
        <source>Höhenmeter auf / ab</source>
        <translation>Height up / down</translation>
    </message>
    <message>
        <source>%1 m / %2 m</source>
        <translation>%1 m / %2 m</translation>
    </message>
    <message>
        <source>Pistenkilometer</source>
        <translation>Slope distance</translation>
    </message>
    <message>
        <source>Strecke auf / ab</source>
        <translation>Distance up / down</translation>
    </message>
    <message>
        <source>Zeit auf der Piste</source>
        <translation>Time on the slopes</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>Lifte und Pisten</source>
        <translation>Lifts and slopes</translation>
    </message>
    <message>
        <source>%1 – %2  %3</source>
        <translation>%1 – %2  %3</translation>
    </message>
</context>
<context>
    <name>PartnerFavoritesPage</name>
    <message>
        <source>Anfänger</source>
        <translation>Beginner</translation>
    </message>
    <message>
        <source>Fortgeschritten</source>
        <translation>Intermediate</translation>
    </message>
    <message>
        <source>Experte</source>
        <translation>Expert</translation>
    </message>
    <message>
        <source>Route</source>
        <translation>Route</translation>
    </message>
    <message>
        <source>Themenroute</source>
        <translation>Topic route</translation>
    </message>
    <message>
        <source>Ort</source>
        <translation>Place</translation>
    </message>
    <message>
        <source>wird entfernt</source>
        <translation>to be removed</translation>
    </message>
    <message>
        <source>neu</source>
        <translation>new</translation>
    </message>
    <message>
        <source>neu, wird verworfen</source>
        <translation>new, to be dropped</translation>
    </message>
    <message>
        <source>Melden Sie sich unter „Konto“ an, um Ihre Favoriten zu sehen.</source>
        <translation>Log in under “Account” to see your favourites.</translation>
    </message>
    <message>
        <source>Auf der Karte gewählt: %1</source>
        <translation>Chosen on the map: %1</translation>
    </message>
    <message>
        <source>Klicken Sie auf der Karte einen Ort an, um ihn hinzuzufügen.</source>
        <translation>Click a place on the map to add it.</translation>
    </message>
    <message>
        <source>Der Dienst hat die Änderungen nicht übernommen; sie bleiben zum erneuten Übernehmen erhalten.</source>
        <translation>The service did not take the changes; they are kept to be applied again.</translation>
    </message>
    <message>
        <source>Der Dienst hat die Änderungen übernommen.</source>
        <translation>The service took the changes.</translation>
    </message>
    <message>
        <source>Bearbeiten</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Behalten</source>
        <translation>Keep</translation>
    </message>
    <message>
        <source>Entfernen</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Keine Favoriten</source>
        <translation>No favourites</translation>
    </message>
    <message>
        <source>Gewählten Ort hinzufügen oder entfernen</source>
        <translation>Add or remove the chosen place</translation>
    </message>
    <message>
        <source>Start der Route</source>
        <translation>Start of the route</translation>
    </message>
    <message>
        <source>Ziel der Route</source>
        <translation>End of the route</translation>
    </message>
    <message>
        <source>Route von %1</source>
        <translation>Route from %1</translation>
    </message>
    <message>
        <source>Übernehmen</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Wird gespeichert ...</source>
        <translation>Saving ...</translation>
    </message>
    <message>
        <source>Verwerfen</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>Der Dienst antwortet nicht; die Änderungen werden später erneut gesendet.</source>
        <translation>The service does not answer; the changes are sent again later.</translation>
    </message>
</context>
<context>
    <name>PartnerPlannerPage</name>
    <message>
        <source>Alle Pisten</source>
        <translation>All slopes</translation>
    </message>
    <message>
        <source>Leichte Pisten</source>
        <translation>Easy slopes</translation>
    </message>
    <message>
        <source>Bis mittelschwere Pisten</source>
        <translation>Up to intermediate slopes</translation>
    </message>
    <message>
        <source>Auch schwere Pisten</source>
        <translation>Difficult slopes too</translation>
    </message>
    <message>
        <source>Routenplaner</source>
        <translation>Route planner</translation>
    </message>
    <message>
        <source>Der Routenplaner wartet auf die Orte der Karte.</source>
        <translation>The route planner is waiting for the map's places.</translation>
    </message>
    <message>
        <source>Zwischen diesen Punkten kennt der Dienst keine Route.</source>
        <translation>The service knows no route between these points.</translation>
    </message>
    <message>
        <source>Die Route ist auf der Karte hervorgehoben.</source>
        <translation>The route is highlighted on the map.</translation>
    </message>
    <message>
        <source>Die Route wird berechnet …</source>
        <translation>Calculating the route …</translation>
    </message>
    <message>
        <source>Klicken Sie auf der Karte die Ringe der Punkte an, über die Ihre Route führen soll.</source>
        <translation>On the map, click the rings of the points your route should pass.</translation>
    </message>
    <message>
        <source>Wählen Sie einen weiteren Punkt.</source>
        <translation>Choose another point.</translation>
    </message>
    <message>
        <source>Wählen Sie weitere Punkte oder berechnen Sie die Route.</source>
        <translation>Choose more points or calculate the route.</translation>
    </message>
    <message>
        <source>Punkt entfernen</source>
        <translation>Remove point</translation>
    </message>
    <message>
        <source>Route berechnen</source>
        <translation>Calculate route</translation>
    </message>
    <message>
        <source>Neue Route</source>
        <translation>New route</translation>
    </message>
    <message>
        <source>%1 h, Lifte: %2, Pisten: %3 (%4 km)</source>
        <translation>%1 h, lifts: %2, slopes: %3 (%4 km)</translation>
    </message>
    <message>
        <source>Lift</source>
        <translation>Lift</translation>
    </message>
    <message>
        <source>Piste</source>
        <translation>Slope</translation>
    </message>
    <message>
        <source>%1 Start: %2</source>
        <translation>%1 Start: %2</translation>
    </message>
    <message>
        <source>%1 mit %2 (%3 min) nach %4</source>
        <translation>%1 by %2 (%3 min) to %4</translation>
    </message>
    <message>
        <source>%1 über %2 nach %3</source>
        <translation>%1 via %2 to %3</translation>
    </message>
</context>
<context>
    <name>PartnerRegionsPage</name>
    <message>
        <source>Die Gebiete des Partners sind noch nicht geladen.</source>
        <translation>The partner&apos;s areas are not loaded yet.</translation>
    </message>
    <message>
        <source>Dieses Gebiet hat keine Orte auf der Karte.</source>
        <translation>This area has no places on the map.</translation>
    </message>
    <message numerus="yes">
        <source>%n Ort(e) auf der Karte</source>
        <translation>
            <numerusform>%n place on the map</numerusform>
            <numerusform>%n places on the map</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PartnerTool</name>
    <message>
        <source>Konto</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>Gebiete</source>
        <translation>Areas</translation>
    </message>
    <message>
        <source>Themenrouten</source>
        <translation>Topic routes</translation>
    </message>
    <message>
        <source>Favoriten</source>
        <translation>Favourites</translation>
    </message>
    <message>
        <source>Tagebuch</source>
        <translation>Diary</translation>
    </message>
    <message>
        <source>Routenplaner</source>
        <translation>Route planner</translation>
    </message>
    <message>
        <source>Skitage</source>
        <translation>Ski days</translation>
    </message>
    <message>
        <source>Partner</source>
        <translation>Partner</translation>
    </message>
    <message>
        <source>Der Partnerdienst antwortet nicht oder nur mit einem Fehler. Ein neuer Versuch folgt in einer Minute.</source>
        <translation>The partner service does not answer, or only with an error. It is tried again in a minute.</translation>
    </message>
</context>
<context>
    <name>PartnerTopicRoutesPage</name>
    <message>
        <source>%1 m</source>
        <translation>%1 m</translation>
    </message>
    <message>
        <source>%1 km</source>
        <translation>%1 km</translation>
    </message>
    <message>
        <source>Der Partner hat noch keine Themenrouten geliefert.</source>
        <translation>The partner has sent no topic routes yet.</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Alle Themenrouten</source>
        <translation>All topic routes</translation>
    </message>
    <message>
        <source>Zu den Favoriten</source>
        <translation>Add to favourites</translation>
    </message>
    <message>
        <source>Die Route wird geladen ...</source>
        <translation>Loading the route ...</translation>
    </message>
    <message>
        <source>Lifte: %1, Pisten: %2 (%3), gesamt %4 min</source>
        <translation>Lifts: %1, slopes: %2 (%3), %4 min in all</translation>
    </message>
    <message>
        <source>Lifte</source>
        <translation>Lifts</translation>
    </message>
    <message>
        <source>Pisten</source>
        <translation>Slopes</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>Lift: </source>
        <translation>Lift: </translation>
    </message>
    <message>
        <source>Piste: </source>
        <translation>Slope: </translation>
    </message>
</context>
<context>
    <name>PickCard</name>
    <message>
        <source>Tour</source>
        <translation>Track</translation>
    </message>
    <message>
        <source>Ort</source>
        <translation>Place</translation>
    </message>
    <message>
        <source>Hinfliegen</source>
        <translation>Fly there</translation>
    </message>
</context>
<context>
    <name>PositionReadout</name>
    <message>
        <source>Keine Position</source>
        <translation>No position</translation>
    </message>
    <message>
        <source>Kein Gelände unter dem Mauszeiger</source>
        <translation>No terrain under the mouse pointer</translation>
    </message>
    <message>
        <source>Position kopiert</source>
        <translation>Position copied</translation>
    </message>
    <message>
        <source>Position kopieren</source>
        <translation>Copy position</translation>
    </message>
    <message>
        <source>Kopiert die Position der Kamera als CAMERA_POS, CAMERA_HEADING und CAMERA_PITCH</source>
        <translation>Copies the camera's position as CAMERA_POS, CAMERA_HEADING and CAMERA_PITCH</translation>
    </message>
</context>
<context>
    <name>RegionChangeProgress</name>
    <message>
        <source>Wechsle zur Region %1 …</source>
        <translation>Switching to the region %1 …</translation>
    </message>
    <message>
        <source>Wechsle die Region …</source>
        <translation>Switching the region …</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>RegionPanel</name>
    <message>
        <source>Regionen</source>
        <translation>Regions</translation>
    </message>
    <message>
        <source>Region wird gewechselt ...</source>
        <translation>Switching the region ...</translation>
    </message>
    <message>
        <source>Orte</source>
        <translation>Places</translation>
    </message>
    <message>
        <source>MTB</source>
        <translation>MTB</translation>
    </message>
    <message>
        <source>Berg</source>
        <translation>Mountain</translation>
    </message>
    <message>
        <source>Ski</source>
        <translation>Ski</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>RemoteConfigurationFailurePage</name>
    <message>
        <source>Die Karte konnte nicht geladen werden</source>
        <translation>The map could not be loaded</translation>
    </message>
    <message>
        <source>Die Konfiguration der Karte konnte nicht vom Server heruntergeladen werden. Bitte prüfen Sie Ihre Internetverbindung und starten Sie die Karte erneut aus dem Webbrowser.</source>
        <translation>The map&apos;s configuration could not be downloaded from the server. Please check your internet connection and start the map again from the web browser.</translation>
    </message>
</context>
<context>
    <name>RoutePanel</name>
    <message>
        <source>Routen</source>
        <translation>Routes</translation>
    </message>
    <message>
        <source>Dieser Datensatz hat keine Routen.</source>
        <translation>This dataset has no routes.</translation>
    </message>
    <message>
        <source>Von</source>
        <translation>From</translation>
    </message>
    <message>
        <source>Nach</source>
        <translation>To</translation>
    </message>
    <message>
        <source>Schwierigkeit</source>
        <translation>Difficulty</translation>
    </message>
    <message>
        <source>Schnellste</source>
        <translation>Fastest</translation>
    </message>
    <message>
        <source>Leicht</source>
        <translation>Easy</translation>
    </message>
    <message>
        <source>Mittel</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>Schwer</source>
        <translation>Hard</translation>
    </message>
    <message>
        <source>%1, %2 h, %3 m auf, %4 m ab</source>
        <translation>%1, %2 h, %3 m up, %4 m down</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>Screenshot</name>
    <message>
        <source>Bildschirmfoto gespeichert: %1</source>
        <translation>Screenshot saved: %1</translation>
    </message>
    <message>
        <source>Bildschirmfoto konnte nicht gespeichert werden: %1</source>
        <translation>The screenshot could not be saved: %1</translation>
    </message>
    <message>
        <source>Bildschirmfoto speichern unter</source>
        <translation>Save the screenshot as</translation>
    </message>
    <message>
        <source>Datei (.png oder .jpg)</source>
        <translation>File (.png or .jpg)</translation>
    </message>
    <message>
        <source>Speichern</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ordner: %1</source>
        <translation>Folder: %1</translation>
    </message>
</context>
<context>
    <name>SearchPanel</name>
    <message>
        <source>Suche</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Gipfel, Hütte, Lift ...</source>
        <translation>Summit, hut, lift ...</translation>
    </message>
    <message numerus="yes">
        <source>%n Treffer</source>
        <translation>
            <numerusform>%n result</numerusform>
            <numerusform>%n results</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>SettingsPanel</name>
    <message>
        <source>Einstellungen</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Detailgrad (Pixelfehler: %1)</source>
        <translation>Level of detail (pixel error: %1)</translation>
    </message>
    <message>
        <source>Blickwinkel: %1°</source>
        <translation>Field of view: %1°</translation>
    </message>
    <message>
        <source>Positionsanzeige</source>
        <translation>Position display</translation>
    </message>
    <message>
        <source>Grad</source>
        <translation>Degrees</translation>
    </message>
    <message>
        <source>Grad, Minuten</source>
        <translation>Degrees, minutes</translation>
    </message>
    <message>
        <source>Grad, Minuten, Sekunden</source>
        <translation>Degrees, minutes, seconds</translation>
    </message>
    <message>
        <source>UTM</source>
        <translation>UTM</translation>
    </message>
    <message>
        <source>Keine Position</source>
        <translation>No position</translation>
    </message>
    <message>
        <source>Position der Kamera</source>
        <translation>Position of the camera</translation>
    </message>
    <message>
        <source>Position unter dem Mauszeiger</source>
        <translation>Position under the mouse pointer</translation>
    </message>
    <message>
        <source>Sprache</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>HTTP-Proxy verwenden</source>
        <translation>Use an HTTP proxy</translation>
    </message>
    <message>
        <source>Proxy-Server</source>
        <translation>Proxy server</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Proxy übernehmen</source>
        <translation>Apply the proxy</translation>
    </message>
    <message>
        <source>mehr Details →</source>
        <translation>more detail →</translation>
    </message>
    <message>
        <source>Startposition</source>
        <translation>Start position</translation>
    </message>
    <message>
        <source>Aktuelle Ansicht als Start speichern</source>
        <translation>Store this view as the start</translation>
    </message>
    <message>
        <source>Ansicht gespeichert: Das Programm startet hier.</source>
        <translation>View stored: the program starts here.</translation>
    </message>
    <message>
        <source>Die Ansicht konnte nicht gespeichert werden.</source>
        <translation>The view could not be stored.</translation>
    </message>
</context>
<context>
    <name>SightPanel</name>
    <message>
        <source>Sichtlinie</source>
        <translation>Line of sight</translation>
    </message>
    <message>
        <source>Klicken Sie auf den Standort im Gelände.</source>
        <translation>Click the observer&apos;s place on the terrain.</translation>
    </message>
    <message>
        <source>Klicken Sie auf das Ziel im Gelände.</source>
        <translation>Click the target on the terrain.</translation>
    </message>
    <message>
        <source>Ein weiterer Klick wählt einen neuen Standort.</source>
        <translation>Another click chooses a new observer&apos;s place.</translation>
    </message>
    <message>
        <source>Augenhöhe Standort (m)</source>
        <translation>Observer&apos;s eye height (m)</translation>
    </message>
    <message>
        <source>Höhe Ziel (m)</source>
        <translation>Target height (m)</translation>
    </message>
    <message>
        <source>Das Ziel ist sichtbar (%1 m entfernt).</source>
        <translation>The target is visible (%1 m away).</translation>
    </message>
    <message>
        <source>Punkte löschen</source>
        <translation>Clear the points</translation>
    </message>
    <message>
        <source>Verdeckt: Das Gelände erreicht die Sichtlinie nach %1 m und steigt bis %2 m über sie.</source>
        <translation>Hidden: the ground reaches the line of sight after %1 m and rises up to %2 m above it.</translation>
    </message>
</context>
<context>
    <name>SkiDaysPage</name>
    <message>
        <source>Skitage</source>
        <translation>Ski days</translation>
    </message>
    <message>
        <source>Dieser Datensatz nennt keinen Dienst für Skitage.</source>
        <translation>This dataset names no service for ski days.</translation>
    </message>
    <message>
        <source>Ticket</source>
        <translation>Ticket</translation>
    </message>
    <message>
        <source>Skikarte</source>
        <translation>Ski card</translation>
    </message>
    <message>
        <source>Skipass</source>
        <translation>Ski pass</translation>
    </message>
    <message>
        <source>Nummer</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Kassennummer/Seriennummer</source>
        <translation>Till number/serial number</translation>
    </message>
    <message>
        <source>Kartennummer</source>
        <translation>Card number</translation>
    </message>
    <message>
        <source>Saison</source>
        <translation>Season</translation>
    </message>
    <message>
        <source>Skitage anzeigen</source>
        <translation>Show ski days</translation>
    </message>
    <message>
        <source>Die Skitage werden abgefragt …</source>
        <translation>Asking for the ski days …</translation>
    </message>
    <message>
        <source>Die Skitage konnten nicht abgefragt werden: das Programm läuft offline.</source>
        <translation>The ski days could not be asked for: the program runs offline.</translation>
    </message>
    <message>
        <source>Die Skitage wurden nicht abgefragt: die Adresse des Dienstes ist nicht verschlüsselt (HTTPS), die Ticketnummer bleibt hier.</source>
        <translation>The ski days were not asked for: the service&apos;s address is not encrypted (HTTPS), the ticket number stays here.</translation>
    </message>
    <message>
        <source>Die Skitage konnten nicht abgefragt werden: der Dienst war nicht erreichbar oder antwortete mit einem Fehler.</source>
        <translation>The ski days could not be asked for: the service could not be reached or answered with an error.</translation>
    </message>
    <message>
        <source>Die Skitage konnten nicht abgefragt werden: die Antwort des Dienstes war nicht lesbar.</source>
        <translation>The ski days could not be asked for: the service&apos;s answer could not be read.</translation>
    </message>
    <message>
        <source>Für dieses Ticket wurden keine Skitage gefunden.</source>
        <translation>No ski days were found for this ticket.</translation>
    </message>
    <message>
        <source>Skitage gefunden: %1</source>
        <translation>Ski days found: %1</translation>
    </message>
    <message>
        <source>%1: ab %2 Uhr, %3 Liftfahrten, %4 m bergauf</source>
        <translation>%1: from %2, %3 lift rides, %4 m up</translation>
    </message>
    <message>
        <source>%1 %2: %3 min, %4 m bis %5 m</source>
        <translation>%1 %2: %3 min, %4 m to %5 m</translation>
    </message>
    <message>
        <source>Abfahrt</source>
        <translation>Descent</translation>
    </message>
</context>
<context>
    <name>TrackManagerAPI</name>
    <message>
        <source>Undefined</source>
        <translation>Unspecified</translation>
    </message>
    <message>
        <source>Bicycle</source>
        <translation>Bicycle</translation>
    </message>
    <message>
        <source>MTB</source>
        <translation>Mountain bike</translation>
    </message>
    <message>
        <source>RacingCycle</source>
        <translation>Road bike</translation>
    </message>
    <message>
        <source>ViaFerrata</source>
        <translation>Via ferrata</translation>
    </message>
    <message>
        <source>Hike</source>
        <translation>Hike</translation>
    </message>
    <message>
        <source>MountainHike</source>
        <translation>Mountain hike</translation>
    </message>
    <message>
        <source>AlpineTour</source>
        <translation>Alpine tour</translation>
    </message>
    <message>
        <source>SkiTour</source>
        <translation>Ski tour</translation>
    </message>
    <message>
        <source>AlpineSkiing</source>
        <translation>Downhill skiing</translation>
    </message>
    <message>
        <source>Jogging</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>Flight</source>
        <translation>Flight</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>UserTracking</source>
        <translation>Own recording</translation>
    </message>
    <message>
        <source>GPXImport</source>
        <translation>GPX import</translation>
    </message>
    <message>
        <source>IGCImport</source>
        <translation>IGC import</translation>
    </message>
    <message>
        <source>Planned</source>
        <translation>Planned</translation>
    </message>
    <message>
        <source>Shared</source>
        <translation>Shared</translation>
    </message>
    <message>
        <source>MLTSession</source>
        <translation>Live tracking</translation>
    </message>
    <message>
        <source>GroupOwn</source>
        <translation>My tracks</translation>
    </message>
    <message>
        <source>GroupImported</source>
        <translation>Imported tracks</translation>
    </message>
    <message>
        <source>GroupShared</source>
        <translation>Shared tracks</translation>
    </message>
    <message>
        <source>GroupMLT</source>
        <translation>Live tracking</translation>
    </message>
</context>
<context>
    <name>TracksPanel</name>
    <message numerus="yes">
        <source>%n Tour(en) importiert</source>
        <translation>
            <numerusform>%n track imported</numerusform>
            <numerusform>%n tracks imported</numerusform>
        </translation>
    </message>
    <message>
        <source>Keine Tour in %1</source>
        <translation>No track in %1</translation>
    </message>
    <message>
        <source>GPX-Datei importieren</source>
        <translation>Import a GPX file</translation>
    </message>
    <message>
        <source>GPX-Dateien (*.gpx)</source>
        <translation>GPX files (*.gpx)</translation>
    </message>
    <message>
        <source>Alle Dateien (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>Speichern unter</source>
        <translation>Save as</translation>
    </message>
    <message>
        <source>Shapefiles (*.shp)</source>
        <translation>Shapefiles (*.shp)</translation>
    </message>
    <message>
        <source>Gespeichert: %1</source>
        <translation>Saved: %1</translation>
    </message>
    <message>
        <source>Nicht gespeichert: %1</source>
        <translation>Not saved: %1</translation>
    </message>
    <message>
        <source>Touren</source>
        <translation>Tracks</translation>
    </message>
    <message>
        <source>Aufzeichnung beenden</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>Aufzeichnen</source>
        <translation>Record</translation>
    </message>
    <message numerus="yes">
        <source>%n Position(en)</source>
        <translation>
            <numerusform>%n position</numerusform>
            <numerusform>%n positions</numerusform>
        </translation>
    </message>
    <message>
        <source>GPX-Datei</source>
        <translation>GPX file</translation>
    </message>
    <message>
        <source>Datei…</source>
        <translation>File…</translation>
    </message>
    <message>
        <source>Importieren</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>Hinfliegen</source>
        <translation>Fly there</translation>
    </message>
    <message>
        <source>Hochladen</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>Wird hochgeladen: %1</source>
        <translation>Uploading: %1</translation>
    </message>
    <message>
        <source>Löschen</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Zieldatei (.gpx oder .shp)</source>
        <translation>Target file (.gpx or .shp)</translation>
    </message>
    <message>
        <source>Als GPX speichern</source>
        <translation>Save as GPX</translation>
    </message>
    <message>
        <source>Importiere %1 …</source>
        <translation>Importing %1 …</translation>
    </message>
    <message>
        <source>Ein Import läuft noch</source>
        <translation>An import is still running</translation>
    </message>
    <message>
        <source>Warte auf die erste Position …</source>
        <translation>Waiting for the first position …</translation>
    </message>
    <message>
        <source>„%1“ endgültig löschen?</source>
        <translation>Delete “%1” for good?</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Höhen von Statistik und Höhenprofil: aus der Tour</source>
        <translation>Heights of the statistics and the height profile: from the track</translation>
    </message>
    <message>
        <source>Alle gezeigten als Shapefile speichern</source>
        <translation>Save all shown as a shapefile</translation>
    </message>
    <message>
        <source>%1 existiert bereits.
Soll sie ersetzt werden?</source>
        <translation>%1 already exists.
Do you want to replace it?</translation>
    </message>
    <message>
        <source>Ersetzen</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>Keine Höhen: Die Tour hat keine, und das Gelände reicht nicht bis zu ihr</source>
        <translation>No heights: the track has none, and the terrain does not reach it</translation>
    </message>
    <message>
        <source>Höhen von Statistik und Höhenprofil: aus dem Gelände; die Tour hat keine Höhen</source>
        <translation>Heights of the statistics and the height profile: from the terrain; the track has no heights</translation>
    </message>
    <message>
        <source>Höhen der Statistik: aus dem Gelände; das Höhenprofil: aus der Tour</source>
        <translation>Heights of the statistics: from the terrain; the height profile: from the track</translation>
    </message>
</context>
<context>
    <name>TrailwiseWelcome</name>
    <message>
        <source>Willkommen in der Community</source>
        <translation>Welcome to the community</translation>
    </message>
    <message>
        <source>Mit einem Konto laden Sie Ihre Touren hoch, gleichen sie mit Ihren anderen Geräten ab und teilen Ihre Position live mit Ihrer Gruppe. Anmelden können Sie sich jederzeit unter „Community“.</source>
        <translation>With an account you upload your tracks, keep them in step with your other devices and share your position live with your group. You can log in at any time under “Community”.</translation>
    </message>
    <message>
        <source>Weiter zur Karte</source>
        <translation>Continue to the map</translation>
    </message>
</context>
<context>
    <name>pistora::DeepsearchAccount</name>
    <message>
        <source>Die Anmeldung ist abgeschaltet: %1 ist keine verschlüsselte Verbindung.</source>
        <translation>Logging in is switched off: %1 is not an encrypted connection.</translation>
    </message>
</context>
<context>
    <name>pistora::Favorite</name>
    <message>
        <source>Navigation von %1 nach %2</source>
        <translation>Navigation from %1 to %2</translation>
    </message>
</context>
<context>
    <name>qmlbridge::Community</name>
    <message>
        <source>invalid username/password</source>
        <translation>Invalid username or password</translation>
    </message>
</context>
<context>
    <name>qmlbridge::GeoCoordinateString</name>
    <message>
        <source>unbekannt</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source>N</source>
        <translation>N</translation>
    </message>
    <message>
        <source>S</source>
        <translation>S</translation>
    </message>
    <message>
        <source>O</source>
        <translation>E</translation>
    </message>
    <message>
        <source>W</source>
        <translation>W</translation>
    </message>
    <message>
        <source>%1 %3 %2 %4</source>
        <translation>%1 %3 %2 %4</translation>
    </message>
    <message>
        <source>, height: %L1m</source>
        <translation>, height: %L1 m</translation>
    </message>
</context>
<context>
    <name>qmlbridge::HeightProfile</name>
    <message>
        <source>Length:</source>
        <translation>Length:</translation>
    </message>
    <message>
        <source>Elevation:</source>
        <translation>Elevation:</translation>
    </message>
    <message>
        <source>Elevation (ascent):</source>
        <translation>Ascent:</translation>
    </message>
    <message>
        <source>Elevation (descent):</source>
        <translation>Descent:</translation>
    </message>
    <message>
        <source>Elevation (minimal):</source>
        <translation>Lowest point:</translation>
    </message>
    <message>
        <source>Elevation (maximal):</source>
        <translation>Highest point:</translation>
    </message>
</context>
<context>
    <name>qmlbridge::MultiLiveTracking</name>
    <message>
        <source>Brenko Gruppe</source>
        <translation>Brenko group</translation>
    </message>
</context>
<context>
    <name>qmlbridge::MultiLiveTrackingGroup</name>
    <message>
        <source>Gruppe #%1</source>
        <translation>Group #%1</translation>
    </message>
    <message>
        <source>Einsatz vom %1</source>
        <translation>Operation of %1</translation>
    </message>
</context>
<context>
    <name>qmlbridge::MultiLiveTrackingUser</name>
    <message>
        <source>noch keine Meldungen</source>
        <translation>no reports yet</translation>
    </message>
    <message>
        <source>heute noch keine</source>
        <translation>none yet today</translation>
    </message>
    <message>
        <source>1 Sekunde</source>
        <translation>1 second</translation>
    </message>
    <message>
        <source>%1 Sekunden</source>
        <translation>%1 seconds</translation>
    </message>
    <message>
        <source>%1 Minuten</source>
        <translation>%1 minutes</translation>
    </message>
</context>
<context>
    <name>qmlbridge::Offline</name>
    <message>
        <source>Das Programm läuft offline: dafür braucht es eine Verbindung zum Server.</source>
        <translation>The program runs offline: this needs a connection to the server.</translation>
    </message>
</context>
<context>
    <name>qmlbridge::Settings</name>
    <message>
        <source>Einstellungen nicht gespeichert (%1); gespeichert bleibt, was vorher galt</source>
        <translation>Settings not saved (%1); the settings saved before are kept</translation>
    </message>
    <message>
        <source>Schreibfehler</source>
        <translation>write error</translation>
    </message>
</context>
<context>
    <name>qmlbridge::Track</name>
    <message>
        <source>activity</source>
        <translation>Activity</translation>
    </message>
    <message>
        <source>Dauer:</source>
        <translation>Duration:</translation>
    </message>
    <message>
        <source>Distanz:</source>
        <translation>Distance:</translation>
    </message>
    <message>
        <source>elevation (descent):</source>
        <translation>Descent:</translation>
    </message>
    <message>
        <source>elevation (ascent):</source>
        <translation>Ascent:</translation>
    </message>
    <message>
        <source>maximal elevation</source>
        <translation>Highest point</translation>
    </message>
    <message>
        <source>minimal elevation</source>
        <translation>Lowest point</translation>
    </message>
    <message>
        <source>Geschwindigkeit (max):</source>
        <translation>Top speed:</translation>
    </message>
    <message>
        <source>Geschwindigkeit (/):</source>
        <translation>Average speed:</translation>
    </message>
    <message>
        <source>created on</source>
        <translation>Created on</translation>
    </message>
</context>
<context>
    <name>qmlbridge::TrackFileImport</name>
    <message>
        <source>Keine Datei: %1</source>
        <translation>Not a file: %1</translation>
    </message>
    <message>
        <source>%1 ist %2 MB groß; GPX-Dateien bis %3 MB werden importiert</source>
        <translation>%1 is %2 MB; GPX files of up to %3 MB are imported</translation>
    </message>
    <message>
        <source>Nicht lesbar: %1</source>
        <translation>Not readable: %1</translation>
    </message>
    <message>
        <source>Keine Tour in %1</source>
        <translation>No track in %1</translation>
    </message>
    <message>
        <source>%1 ist keine vollständige XML-Datei (Fehler bei Byte %2)</source>
        <translation>%1 is not a complete XML file (error at byte %2)</translation>
    </message>
    <message numerus="yes">
        <source>%n Wegpunkt(e) übersprungen: importiert werden nur Touren</source>
        <translation>
            <numerusform>%n waypoint skipped: only tracks are imported</numerusform>
            <numerusform>%n waypoints skipped: only tracks are imported</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Route(n) übersprungen: importiert werden nur Touren</source>
        <translation>
            <numerusform>%n route skipped: only tracks are imported</numerusform>
            <numerusform>%n routes skipped: only tracks are imported</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 enthält %2 Touren; importiert wurden die ersten %3, %4 ausgelassen</source>
        <translation>%1 holds %2 tracks; the first %3 were imported, %4 left out</translation>
    </message>
    <message>
        <source>%1 enthält %2 Punkte; importiert werden Dateien mit bis zu %3 Punkten</source>
        <translation>%1 holds %2 points; files of up to %3 points are imported</translation>
    </message>
    <message>
        <source>Tour %1, Punkt %2: Zeit „%3“ ist kein Datum; gelesen als 1.1.1970, der Punkt bleibt an seiner Stelle und zählt nicht zu Dauer und Geschwindigkeit</source>
        <translation>Track %1, point %2: time “%3” is not a date; read as 1 Jan 1970, the point keeps its place and does not count towards duration and speed</translation>
    </message>
    <message>
        <source>Tour %1, Punkt %2: Höhe „%3“ ist keine Zahl; gelesen als 0 m</source>
        <translation>Track %1, point %2: height “%3” is not a number; read as 0 m</translation>
    </message>
    <message>
        <source>Tour %1, Punkt %2: %3 „%4“ ist keine Zahl; gelesen als 0°</source>
        <translation>Track %1, point %2: %3 “%4” is not a number; read as 0°</translation>
    </message>
    <message>
        <source>Breite</source>
        <translation>latitude</translation>
    </message>
    <message>
        <source>Länge</source>
        <translation>longitude</translation>
    </message>
    <message>
        <source>Tour %1: Name von %2 Zeichen auf die ersten %3 gekürzt</source>
        <translation>Track %1: name of %2 characters shortened to its first %3</translation>
    </message>
    <message numerus="yes">
        <source>… und %n weitere Namen gekürzt</source>
        <translation>
            <numerusform>… and %n more name shortened</numerusform>
            <numerusform>… and %n more names shortened</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>… und %n weitere Werte ausgelassen</source>
        <translation>
            <numerusform>… and %n more value skipped</numerusform>
            <numerusform>… and %n more values skipped</numerusform>
        </translation>
    </message>
    <message>
        <source>Nicht gespeichert: %1 – der Speicherplatz reicht nicht oder der Ordner ist nicht beschreibbar; die Tour bleibt nur bis zum Beenden</source>
        <translation>Not stored: %1 – the disk is full or the folder is not writable; the track is kept only until the program ends</translation>
    </message>
</context>
<context>
    <name>qmlbridge::TrackRecorder</name>
    <message>
        <source>Ohne geladene Karte wird nichts aufgezeichnet</source>
        <translation>Nothing is recorded without a loaded map</translation>
    </message>
    <message>
        <source>Keine Positionsquelle gefunden</source>
        <translation>No position source found</translation>
    </message>
    <message>
        <source>Aufzeichnung %1</source>
        <translation>Recording %1</translation>
    </message>
    <message>
        <source>Die Tour der Aufzeichnung gibt es nicht mehr</source>
        <translation>The recording&apos;s track no longer exists</translation>
    </message>
    <message>
        <source>Kein Zugriff auf die Positionsquelle</source>
        <translation>No access to the position source</translation>
    </message>
    <message>
        <source>Die Positionsquelle ist geschlossen</source>
        <translation>The position source is closed</translation>
    </message>
    <message>
        <source>Fehler der Positionsquelle</source>
        <translation>Position source error</translation>
    </message>
    <message>
        <source>Die Karte wurde geschlossen</source>
        <translation>The map was closed</translation>
    </message>
    <message>
        <source>Keine Position empfangen, nichts aufgezeichnet</source>
        <translation>No position received, nothing recorded</translation>
    </message>
    <message>
        <source>Die Positionsquelle liefert noch keine Position</source>
        <translation>The position source gives no position yet</translation>
    </message>
    <message>
        <source>%1, nichts aufgezeichnet</source>
        <translation>%1, nothing recorded</translation>
    </message>
</context>
<context>
    <name>qmlbridge::WindTurbineLibrary</name>
    <message>
        <source>Neue WEA %1</source>
        <translation>New wind turbine %1</translation>
    </message>
</context>
<context>
    <name>welcome</name>
    <message>
        <source>Bereite den Start der Anwendung vor...</source>
        <translation>Preparing to start the application...</translation>
    </message>
</context>
</TS>
