import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource-variable/manrope";
import "./styles.css";

function LoadingScreen() {
  return (
    <div className="loading-screen" role="status">
      <div className="loading-screen__spinner" aria-hidden="true" />
      <p>Загрузка…</p>
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <LoadingScreen />
  </StrictMode>,
);
